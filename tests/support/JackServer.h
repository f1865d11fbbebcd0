#pragma once
// A JACK server with its dummy backend for the life of a test: a real-time audio device without
// hardware, so PortAudio offers a JACK device ("system", 2 in, 2 out) to play and record through.
// The server gets a name of its own (JACK_DEFAULT_SERVER, set in this process for PortAudio), so a
// server a developer runs is never touched. `Running()` is false, with `Why()` saying why, where
// jackd cannot start here.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vx::test {

class JackServer {
public:
    JackServer(int rate, int period)
    {
        m_name = "tapedeck-test-" + std::to_string(::getpid());
        ::setenv("JACK_DEFAULT_SERVER", m_name.c_str(), 1);
        const std::string rateText = std::to_string(rate);
        const std::string periodText = std::to_string(period);
        const char* argv[] = { "jackd", "--no-realtime", "-d", "dummy", "-r", rateText.c_str(), "-p",
            periodText.c_str(), "-C", "2", "-P", "2", nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned
            = posix_spawnp(&m_pid, "jackd", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            m_pid = -1;
            m_why = "jackd could not be started (is the jackd2 package installed?)";
            return;
        }
        // jack_wait comes with jackd and answers once the server takes clients.
        const std::string wait = "jack_wait -w -t 10 -s " + m_name + " >/dev/null 2>&1";
        if (std::system(wait.c_str()) != 0 || Exited())
            m_why = "jackd did not start within 10 s";
    }

    ~JackServer()
    {
        if (m_pid > 0 && !Exited()) {
            ::kill(m_pid, SIGTERM);
            for (int i = 0; i < 100 && !Exited(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!Exited()) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
            }
        }
        ::unsetenv("JACK_DEFAULT_SERVER");
    }

    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool Running() const noexcept { return m_why.empty(); }
    const std::string& Why() const noexcept { return m_why; }

private:
    bool Exited()
    {
        if (m_exited)
            return true;
        m_exited = ::waitpid(m_pid, nullptr, WNOHANG) == m_pid;
        return m_exited;
    }

    std::string m_name;
    std::string m_why;
    pid_t m_pid = -1;
    bool m_exited = false;
};

} // namespace vx::test
