/*
 * Turns a TVxRegionData record into an INI document and back. Writing first checks that the wave
 * file name will read back unchanged, then builds a fresh document section by section. Reading
 * goes through TRegionReader, which holds a reference to the document and the source name used in
 * error messages. ReadRegionFile clears the three lists inside update batches before checking
 * validation, then reads the sample keys, fades, cuts and markers in that order. A point-list
 * number error becomes an EVxRegionError that names the source.
 */
#include "cutter/RegionFile.h"

#include "arranger/VxMrkIni.h"
#include "core/VxPointList.h"
#include "core/VxRecordList.h"

#include <filesystem>
#include <string>

namespace vx {
namespace {

constexpr std::string_view kGeneral = "General";
constexpr std::string_view kSample = "Sample";
constexpr std::string_view kFadeKey = "Fades";
constexpr std::string_view kCutKey = "Cuts";
constexpr std::string_view kMarkerSection = "Marker_";

// Writing.

void CheckStorableFileName(const std::string& fileName)
{
    // The check runs before any document is built, so a name that fails it leaves nothing half
    // written.
    if (!IniValueReadsBack(fileName))
        throw EVxRegionError("The wave file name \"" + fileName
            + "\" cannot be stored in a region file: it would not read back as written");
}

// Reading.

class TRegionReader {
public:
    TRegionReader(const TVxIniFile& document, std::string_view sourceName)
        : m_document(document)
        , m_sourceName(sourceName)
    {
    }

    bool Validates() const
    {
        // Both values must match exactly; there is no default, so a document missing either key
        // does not validate.
        return m_document.ReadString(kGeneral, "Validate") == kRegionFileValidate
            && m_document.ReadString(kGeneral, "Version") == kRegionFileVersion;
    }

    void ReadSample(TVxRegionData& data) const
    {
        data.FileName = m_document.ReadString(kSample, "FileName");
        // The record's current values serve as defaults, so a missing StartPos or EndPos keeps
        // what the caller put there; Position is never read.
        data.StartPos = m_document.ReadInteger(kSample, "StartPos", data.StartPos);
        data.EndPos = m_document.ReadInteger(kSample, "EndPos", data.EndPos);
    }

    void ReadFades(TVxFadeList& fades) const
    {
        try {
            // The stated count defaults to 0 when NumFades is absent.
            ReadFadePoints(
                m_document, kSample, kFadeKey, m_document.ReadInteger(kSample, "NumFades", 0), fades);
        } catch (const EVxPointListError& error) {
            BadNumber(error);
        }
    }

    void ReadCutList(TVxCutList& cuts) const
    {
        try {
            // The writer omits NumCuts for an empty list, so the default of 0 reads that case back
            // as no cuts.
            ReadCuts(m_document, kSample, kCutKey, m_document.ReadInteger(kSample, "NumCuts", 0), cuts);
        } catch (const EVxPointListError& error) {
            BadNumber(error);
        }
    }

    void ReadMarkers(TVxMarkerList& markers) const
    {
        ReadMarkerSections(
            m_document, kMarkerSection, m_document.ReadInteger(kSample, "NumMarkers", 0), markers);
    }

private:
    // Being noreturn lets the catch blocks end without a return. With sourceName "a.cut" the
    // message reads Region file "a.cut": followed by the point-list message; with an empty name it
    // reads Region file: followed by the same message.
    [[noreturn]] void BadNumber(const EVxPointListError& error) const
    {
        std::string source = "Region file";
        if (!m_sourceName.empty())
            source += " \"" + std::string(m_sourceName) + "\"";
        throw EVxRegionError(source + ": " + error.what());
    }

    // This is a reference, so the reader must not outlive the document; ReadRegionFile keeps it
    // local.
    const TVxIniFile& m_document;
    std::string_view m_sourceName;
};

} // namespace

TVxIniFile RegionFileDocument(const TVxRegionData& data)
{
    CheckStorableFileName(data.FileName);
    TVxIniFile document;
    document.WriteString(kGeneral, "Validate", kRegionFileValidate);
    document.WriteString(kGeneral, "Version", kRegionFileVersion);
    document.WriteString(kSample, "FileName", data.FileName);
    document.WriteInteger(kSample, "StartPos", data.StartPos);
    document.WriteInteger(kSample, "EndPos", data.EndPos);
    document.WriteInteger(kSample, "Position", data.Position);
    // NumFades is written even when it is 0, unlike NumCuts and NumMarkers.
    document.WriteInteger(kSample, "NumFades", data.Fades.Count());
    WriteFadePoints(document, kSample, kFadeKey, data.Fades);
    // An empty cut list writes neither NumCuts nor any Cuts lines.
    if (data.Cuts.Count() > 0) {
        document.WriteInteger(kSample, "NumCuts", data.Cuts.Count());
        WriteCuts(document, kSample, kCutKey, data.Cuts);
    }
    if (data.Markers.Count() > 0) {
        document.WriteInteger(kSample, "NumMarkers", data.Markers.Count());
        WriteMarkerSections(document, kMarkerSection, data.Markers);
    }
    return document;
}

void WriteRegionFile(const TVxRegionData& data, const std::string& fileName)
{
    RegionFileDocument(data).SaveToFile(fileName);
}

bool ReadRegionFile(TVxRegionData& data, const TVxIniFile& document, std::string_view sourceName)
{
    const TRegionReader reader(document, sourceName);
    // Every list changes as one batch, also when the document does not validate (the lists are
    // then left empty) or a bad number ends the reading.
    TVxUpdateBatch fadeBatch(data.Fades);
    // The batches are built before the lists are cleared, so the clearing and the refilling fall
    // inside one batch per list. Their destructors run on a return and on a throw alike.
    TVxUpdateBatch cutBatch(data.Cuts);
    TVxUpdateBatch markerBatch(data.Markers);
    data.Fades.Clear();
    data.Cuts.Clear();
    data.Markers.Clear();
    // The lists are already cleared at this point, so a document that does not validate returns
    // empty lists while FileName and the span stay unchanged.
    if (!reader.Validates())
        return false;
    reader.ReadSample(data);
    reader.ReadFades(data.Fades);
    reader.ReadCutList(data.Cuts);
    reader.ReadMarkers(data.Markers);
    return true;
}

TVxRegionSpanKeys RegionSpanKeys(const TVxIniFile& document)
{
    // ValueExists is used rather than the values, so the caller can tell an absent key from a
    // stored value that equals a default.
    return { document.ValueExists(kSample, "StartPos"), document.ValueExists(kSample, "EndPos") };
}

bool ReadRegionFile(TVxRegionData& data, const std::string& fileName)
{
    std::error_code error;
    // The error_code overload does not throw. Only a confirmed not_found returns false; any other
    // status falls through to FromFile, which raises its own error.
    if (std::filesystem::status(fileName, error).type() == std::filesystem::file_type::not_found)
        return false;
    // The file name doubles as the source name, so number errors name the file.
    return ReadRegionFile(data, TVxIniFile::FromFile(fileName), fileName);
}

} // namespace vx
