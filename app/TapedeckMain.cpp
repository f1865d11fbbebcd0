// tapedeck: the desktop program.
//
//   tapedeck [PROJECT.mff]
//   tapedeck --cutter AUDIO
//   tapedeck --screenshot FILE.png [PROJECT.mff | --cutter AUDIO]
//
// Without a display it says so and exits with status 1 (tapedeck-cli works without one, and Qt's
// offscreen platform can stand in for a display). --cutter opens the Cutter by itself on a wave,
// MPEG or region file. --screenshot opens the project or the Cutter (building the peak files they
// lack), lays the window out at 1600 x 1000, writes it to FILE.png and exits.

#include "app/ArrangerForm.h"
#include "app/QtMainExecutor.h"
#include "app/QtPrompt.h"
#include "app/QtSupport.h"
#include "app/RecentFiles.h"
#include "cutter/Cutter.h"
#include "cutter/RegionWave.h"

#include <QApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

struct TArguments {
    std::optional<std::string> screenshot;
    std::optional<std::string> project;
    std::optional<std::string> cutter; ///< an audio or region file for the Cutter alone
};

void Usage(std::FILE* out)
{
    std::fputs("usage: tapedeck [PROJECT.mff]\n"
               "       tapedeck --cutter AUDIO\n"
               "       tapedeck --screenshot FILE.png [PROJECT.mff | --cutter AUDIO]\n",
        out);
}

/// The arguments, or nothing after a usage error (reported).
std::optional<TArguments> Parse(int argc, char** argv, bool& help)
{
    TArguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            help = true;
            return arguments;
        }
        if (argument == "--screenshot") {
            if (i + 1 >= argc)
                return std::nullopt;
            arguments.screenshot = argv[++i];
        } else if (argument == "--cutter") {
            if (i + 1 >= argc || arguments.project)
                return std::nullopt;
            arguments.cutter = argv[++i];
        } else if (argument.starts_with("-") || arguments.project || arguments.cutter) {
            return std::nullopt;
        } else {
            arguments.project = argument;
        }
    }
    return arguments;
}

bool HaveDisplay()
{
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        if (const char* value = std::getenv(name); value && *value)
            return true;
    return false;
}

/// A prompt for the screenshot: nothing waits for a user, errors go to standard error.
class TConsolePrompt final : public vx::TPrompt {
public:
    vx::TPromptAnswer Ask(vx::TPromptKind, const std::string& text, vx::TPromptButtons buttons) override
    {
        std::fprintf(stderr, "tapedeck: %s\n", text.c_str());
        return buttons == vx::TPromptButtons::Ok ? vx::TPromptAnswer::Ok : vx::TPromptAnswer::No;
    }
    std::optional<std::string> OpenFileName(const vx::TFileDialog&) override { return std::nullopt; }
    std::optional<std::string> SaveFileName(const vx::TFileDialog&) override { return std::nullopt; }
};

/// Opens `file` in the Cutter: a region file as a region, anything else as audio. False (the
/// window said why) when it could not be opened.
bool OpenInCutter(vx::TVxCutterForm& cutter, const std::string& file)
{
    return vx::IsRegionFile(file) ? cutter.OpenRegion(file) : cutter.OpenFile(file);
}

bool WritePicture(QWidget& window, const std::string& file)
{
    if (!window.grab().save(vx::FileNameToQt(file), "PNG")) {
        std::fprintf(stderr, "tapedeck: cannot write %s\n", file.c_str());
        return false;
    }
    return true;
}

int Screenshot(const std::string& file, const TArguments& arguments)
{
    TConsolePrompt prompt;
    if (arguments.cutter) {
        vx::TVxCutterForm cutter(prompt);
        if (!OpenInCutter(cutter, *arguments.cutter))
            return 1;
        cutter.resize(1600, 1000);
        cutter.show();
        QApplication::processEvents();
        return WritePicture(cutter, file) ? 0 : 1;
    }
    vx::TArrangerForm form(prompt, {});
    if (arguments.project && !form.OpenProjectAtStart(*arguments.project))
        return 1;
    form.resize(1600, 1000);
    form.show();
    QApplication::processEvents();
    form.WaitForWork();
    QApplication::processEvents();
    return WritePicture(form, file) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    bool help = false;
    const std::optional<TArguments> arguments = Parse(argc, argv, help);
    if (help) {
        Usage(stdout);
        return 0;
    }
    if (!arguments) {
        Usage(stderr);
        return 2;
    }
    if (!HaveDisplay()) {
        if (!arguments->screenshot) {
            std::fputs("tapedeck: no display found (DISPLAY and WAYLAND_DISPLAY are unset); use tapedeck-cli "
                       "for work without a window, or set QT_QPA_PLATFORM=offscreen\n",
                stderr);
            return 1;
        }
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("tapedeck");
    vx::TQtMainExecutor executor;
    vx::TVxMainExecutorBinding binding(executor);
    if (arguments->screenshot)
        return Screenshot(*arguments->screenshot, *arguments);

    vx::TQtPrompt prompt;
    if (arguments->cutter) {
        vx::TVxCutterForm cutter(prompt);
        prompt.SetParent(&cutter);
        cutter.show();
        OpenInCutter(cutter, *arguments->cutter);
        return cutter.exec() >= 0 ? 0 : 1;
    }
    vx::TArrangerForm form(prompt, vx::RecentFilesIniPath());
    prompt.SetParent(&form);
    form.show();
    if (arguments->project)
        form.OpenProjectAtStart(*arguments->project);
    return QApplication::exec();
}
