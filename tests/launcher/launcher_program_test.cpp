// Runs the launcher program on the stand-in application library, which records each call's
// arguments in a file and returns the results the test scripts.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int status = -1;  // the exit status as a POSIX system keeps it: the low 8 bits of the code
    std::string err;
};

class LauncherProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() / ("tav_launcher_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        record = folder / "calls.txt";
    }
    void TearDown() override { fs::remove_all(folder); }

    // Starts the launcher with argv exactly as given (argv[0] included) in the folder, and reads
    // its standard error to the end. The end comes when every process holding it has finished,
    // a restarted instance included, so the wait needs no clock.
    ProgramRun run(const std::vector<std::string>& argv, const std::string& results)
    {
        ProgramRun outcome;
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("PK_V21_STAND_IN_", 0) != 0)
                environment.emplace_back(*e);
        environment.push_back("PK_V21_STAND_IN_RECORD=" + record.string());
        environment.push_back("PK_V21_STAND_IN_RESULTS=" + results);
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = argv;
        std::vector<char*> argp;
        for (std::string& a : args)
            argp.push_back(a.data());
        argp.push_back(nullptr);

        int pipeEnds[2];
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
            return outcome;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        pid_t child = 0;
        const int spawned = posix_spawn(&child, TAV_LAUNCHER_PROGRAM, &actions, nullptr, argp.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
        if (spawned != 0) {
            ::close(pipeEnds[0]);
            return outcome;
        }
        char buffer[512];
        for (;;) {
            const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
            if (n > 0)
                outcome.err.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                break;
        }
        ::close(pipeEnds[0]);
        int status = 0;
        if (::waitpid(child, &status, 0) == child && WIFEXITED(status))
            outcome.status = WEXITSTATUS(status);
        return outcome;
    }

    // The recorded calls, each one's arguments decoded from the record's escapes.
    std::vector<std::vector<std::string>> calls() const
    {
        std::vector<std::vector<std::string>> result;
        std::ifstream in(record);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> arguments(1);
            for (std::size_t i = 0; i < line.size(); ++i) {
                if (line[i] == '\t')
                    arguments.emplace_back();
                else if (line[i] == '%' && i + 2 < line.size()) {
                    arguments.back() += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else
                    arguments.back() += line[i];
            }
            result.push_back(arguments);
        }
        return result;
    }

    static std::string shutdownLine(int result)
    {
        return ">>>>>>>>> Shutting down Plenvik 3D with result code <<<<<<<<< " + std::to_string(result) + "\n";
    }

    fs::path folder;
    fs::path record;
};

TEST_F(LauncherProgram, ExitsWithTheApplicationsResult)
{
    struct Case {
        int result;
        int status;  // what remains of the code in a POSIX exit status
    };
    for (const Case c : {Case{0, 0}, Case{42, 42}, Case{-1, 255}, Case{300, 44}}) {
        SCOPED_TRACE(c.result);
        fs::remove(record);
        const ProgramRun outcome = run({TAV_LAUNCHER_PROGRAM, "--scene", "a b.xml"}, std::to_string(c.result));
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, shutdownLine(c.result));
        ASSERT_EQ(calls().size(), 1u);
        EXPECT_EQ(calls()[0], (std::vector<std::string>{TAV_LAUNCHER_PROGRAM, "--scene", "a b.xml"}));
    }
}

TEST_F(LauncherProgram, NoArgumentsGiveTheProgramPathAlone)
{
    const ProgramRun outcome = run({TAV_LAUNCHER_PROGRAM}, "0");
    EXPECT_EQ(outcome.status, 0);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0], std::vector<std::string>{TAV_LAUNCHER_PROGRAM});  // and a null entry after it
}

// The first instance asks for a restart; the new one must be this launcher, found by its own
// path and not by argv[0] (here a name that means nothing in the current folder), with the
// same arguments byte for byte.
TEST_F(LauncherProgram, RestartStartsOneInstanceWithTheSameArguments)
{
    const std::vector<std::string> arguments = {"two words", "", "Gr\xC3\xBC\xC3\x9F" "e", "\xFF not UTF-8", "--x=\"y\""};
    std::vector<std::string> argv = {"launcher-under-another-name"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    const ProgramRun outcome = run(argv, "1024,7");
    EXPECT_EQ(outcome.status, 1024 & 0xFF);  // a POSIX exit status keeps only the low 8 bits
    // The restarted instance runs beside the first one, so either may write its line first.
    EXPECT_TRUE(outcome.err == shutdownLine(1024) + shutdownLine(7) || outcome.err == shutdownLine(7) + shutdownLine(1024))
        << outcome.err;

    const auto recorded = calls();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0], argv);
    std::vector<std::string> restarted = {fs::canonical(TAV_LAUNCHER_PROGRAM).string()};
    restarted.insert(restarted.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(recorded[1], restarted);
}

}  // namespace
