#include "core/foundation/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>

#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tests/common/device_node.h"
#include "tests/common/temp_folder.h"

using tavrosa::file_t;
using tavrosa::path_t;

namespace {

using tavrosa::test::nativePath;
std::string slurp(const std::string& p) { return tavrosa::test::slurpFile(p); }
void spit(const std::string& p, const std::string& bytes) { tavrosa::test::spitFile(p, bytes); }
bool makeFolder(const std::string& p) { return std::filesystem::create_directory(nativePath(p)); }

// A fresh folder per test, removed afterwards with everything in it.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::make_unique<tavrosa::test::tempFolder_t>("tav_file");
        ASSERT_FALSE(folder->path().empty());
        dir = folder->utf8();
    }
    void TearDown() override { folder.reset(); }
    std::string at(const std::string& name) const { return dir + "/" + name; }
    // Everything in the folder, sorted, links and folders too: what a save left behind.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder->path())) names.push_back(e.path().filename().u8string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<tavrosa::test::tempFolder_t> folder;
    std::string dir;
};

// A file holding `bytes`, opened for reading.
struct reader_t {
    reader_t(const std::string& p, const std::string& bytes) : file(p) {
        // The bytes must be on disk before the open below. A failed open is recorded but does not
        // stop the test, so the reads that follow would fail too.
        spit(p, bytes);
        EXPECT_TRUE(file.open("rb"));
    }
    file_t file;
};

} // namespace

TEST(Path, SplitsAndJoins) {
    struct row_t {
        const char* full;
        const char* dir;
        const char* base;
        const char* ext;
        const char* joined;
    };
    // The split is at the last slash or backslash, then at the last dot of what follows. Joining
    // always inserts a forward slash, and a trailing dot is lost: "x/y\z." comes back as "x/y/z".
    // A separator at index 0 stays in the base name, so "/name.ext" has no directory yet still
    // joins to the same text.
    const row_t rows[] = {
        {"C:\\a\\b.c\\file.tar.gz", "C:\\a\\b.c", "file.tar", "gz", "C:\\a\\b.c/file.tar.gz"},
        {"name", "", "name", "", "name"},
        {"dir/.hidden", "dir", "", "hidden", "dir/.hidden"},
        {"folder/", "folder", "", "", "folder/"},
        {"/name.ext", "", "/name", "ext", "/name.ext"},
        {"a.b/c", "a.b", "c", "", "a.b/c"},
        {"x/y\\z.", "x/y", "z", "", "x/y/z"},
        {"", "", "", "", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.full);
        const path_t p(r.full);
        EXPECT_EQ(p.getDirectory(), r.dir);
        EXPECT_EQ(p.getBaseName(), r.base);
        EXPECT_EQ(p.getExtension(), r.ext);
        EXPECT_EQ(p.getFullPath(), r.joined);
    }
}

TEST(Path, PartsAndParents) {
    path_t p("out", "render", "png");
    EXPECT_EQ(p.getFullPath(), "out/render.png");
    // An empty extension takes its dot with it, giving "render" rather than "render.".
    p.setExtension("");
    p.setDirectory("a/b\\c");
    EXPECT_EQ(p.getFullPath(), "a/b\\c/render");
    EXPECT_EQ(p.getParentDirectory(), "a/b");
    EXPECT_EQ(path_t::getParent("a/b/c"), "a/b");
    EXPECT_EQ(path_t::getParent("c"), "");
    // A parent at the root is reported as empty, not as "/", just like a name without any
    // separator.
    EXPECT_EQ(path_t::getParent("/c"), "");
}

TEST_F(FileTest, ValuesAreLittleEndianAndRoundTrip) {
    const int ints[] = {0, -1, 0x01020304, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
    const unsigned uints[] = {0u, 0xFFFFFFFFu, 0x80000000u};
    // Negative zero and the smallest denormal are here because a conversion through text or
    // arithmetic could change their bits.
    const float floats[] = {1.0f, -0.0f, 1e-45f, std::numeric_limits<float>::infinity(), 3.25f};
    const std::string strings[] = {"", "abc", "Gr\xc3\xbc\xc3\x9f" "e"};
    {
        file_t f(at("v.bin"));
        ASSERT_TRUE(f.open("wb"));
        for (int v : ints) EXPECT_TRUE(f.append(v));
        for (unsigned v : uints) EXPECT_TRUE(f.append(v));
        for (float v : floats) EXPECT_TRUE(f.append(v));
        for (const auto& s : strings) EXPECT_TRUE(f.append(s));
        EXPECT_EQ(f.close(), 0);
    }
    const std::string bytes = slurp(at("v.bin"));
    // Five ints, three unsigneds and five floats make 13 values of 4 bytes, or 52. Each string
    // adds its bytes and a terminating zero: 1 for the empty one, 4 for "abc" and 8 for the last,
    // whose two accented letters take two bytes each. The total is 65.
    ASSERT_EQ(bytes.size(), 4u * 13 + 1 + 4 + 8);
    // Offset 8 is the third int, 0x01020304, stored lowest byte first. Offset 32 below follows the
    // eight integers, and offset 52 is where the strings start.
    EXPECT_EQ(bytes.substr(8, 4), std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(bytes.substr(32, 4), std::string("\x00\x00\x80\x3f", 4)); // 1.0f
    EXPECT_EQ(bytes.substr(52, 5), std::string("\0abc\0", 5));

    file_t f(at("v.bin"));
    ASSERT_TRUE(f.open("rb"));
    EXPECT_EQ(f.remainingBytes(), static_cast<long long>(bytes.size()));
    for (int v : ints) {
        int got = 7;
        EXPECT_TRUE(f.read(got));
        EXPECT_EQ(got, v);
    }
    for (unsigned v : uints) {
        unsigned got = 7;
        EXPECT_TRUE(f.read(got));
        EXPECT_EQ(got, v);
    }
    for (float v : floats) {
        float got = 7;
        EXPECT_TRUE(f.read(got));
        // Compares bits, since -0.0f == 0.0f would hide a lost sign.
        EXPECT_EQ(std::memcmp(&got, &v, 4), 0);
    }
    for (const auto& s : strings) {
        std::string got = "junk";
        EXPECT_TRUE(f.read(got)); // a stored empty string reads as true: it was terminated
        EXPECT_EQ(got, s);
    }
    EXPECT_EQ(f.remainingBytes(), 0);
    int past = 9;
    EXPECT_FALSE(f.read(past));
    // A failed numeric read leaves the caller's variable as it was.
    EXPECT_EQ(past, 9);
}

TEST_F(FileTest, TruncatedContentFailsToRead) {
    struct row_t {
        std::string bytes;
        bool intOk;
        bool stringOk;
        std::string stringRead;
    };
    // An int needs four bytes and a string needs its zero byte. A string read that hits the end
    // fails but still hands over what it got, while "ab", zero, "d" stops at the zero and
    // succeeds.
    const row_t rows[] = {
        {std::string(), false, false, ""},
        {std::string("\x01\x02\x03", 3), false, false, "\x01\x02\x03"},
        {std::string("abc"), false, false, "abc"}, // cut off before its zero byte
        {std::string("\0", 1), false, true, ""},
        {std::string("ab\0d", 4), true, true, "ab"},
    };
    int n = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(n);
        const std::string p = at("t" + std::to_string(n++));
        {
            reader_t in(p, r.bytes);
            int v = 42;
            EXPECT_EQ(in.file.read(v), r.intOk);
            if (!r.intOk) {
                EXPECT_EQ(v, 42);
            }
        }
        {
            // A second reader starts again at the first byte, because the int read may have
            // consumed some of the content.
            reader_t in(p, r.bytes);
            std::string s;
            EXPECT_EQ(in.file.read(s), r.stringOk);
            EXPECT_EQ(s, r.stringRead);
        }
    }
}

TEST_F(FileTest, StringReadIsBounded) {
    const std::size_t max = file_t::maxStringLength;
    std::string s;
    {
        reader_t in(at("max"), std::string(max, 'x') + std::string(1, '\0'));
        EXPECT_TRUE(in.file.read(s));
        EXPECT_EQ(s.size(), max);
    }
    // This string is properly terminated, so only its length, one past the limit, can make the
    // read fail.
    reader_t in(at("over"), std::string(max + 1, 'x') + std::string(1, '\0'));
    EXPECT_FALSE(in.file.read(s));
}

TEST_F(FileTest, ClosedAndReopenedFiles) {
    file_t f(at("c.bin"));
    int v = 5;
    std::string s = "keep";
    EXPECT_FALSE(f.append(1));
    EXPECT_FALSE(f.append(std::string("x")));
    EXPECT_FALSE(f.read(v));
    EXPECT_FALSE(f.read(s));
    EXPECT_EQ(v, 5);
    EXPECT_EQ(f.close(), 0);
    // -1 marks a closed file, which keeps it distinct from the 0 of an open file read to its end.
    EXPECT_EQ(f.remainingBytes(), -1);
    EXPECT_FALSE(file_t::exists(at("c.bin"), false));

    ASSERT_TRUE(f.open("wb"));
    EXPECT_FALSE(f.open("rb")); // the first stream stays
    EXPECT_TRUE(f.append(0x11223344));
    // A copy takes the path but not the open stream, so closing f below is what completes the
    // file.
    const file_t copy(f);
    EXPECT_FALSE(copy.isOpen());
    EXPECT_EQ(copy.getPath().getFullPath(), at("c.bin"));
    EXPECT_EQ(f.close(), 0);
    EXPECT_EQ(slurp(at("c.bin")), std::string("\x44\x33\x22\x11", 4));
    EXPECT_FALSE(file_t(at("missing/x")).open("rb"));
}

TEST_F(FileTest, SaveReplacesTargetWhole) {
    const std::string target = at("target.txt");
    spit(target, "old content that is longer");
    file_t f(target);
    ASSERT_TRUE(f.open("rb")); // save closes it first
    ASSERT_TRUE(f.save("new", true));
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(entries(), std::vector<std::string>{"target.txt"}) << "no temporary stays";

    ASSERT_TRUE(f.save(std::string("a\0b", 3), false));
    EXPECT_EQ(slurp(target), std::string("a\0b", 3));
    ASSERT_TRUE(f.save("", true));
    EXPECT_EQ(slurp(target), "");
}

TEST_F(FileTest, FailedSaveLeavesTargetAndNoTemporary) {
    // Missing folder: nothing is created.
    EXPECT_FALSE(file_t(at("nofolder/target.txt")).save("x", true));
    EXPECT_TRUE(entries().empty());

    // A folder where the target should be: it stays, and nothing else appears.
    const std::string target = at("target.txt");
    ASSERT_TRUE(makeFolder(target));
    EXPECT_FALSE(file_t(target).save("bad", true));
    EXPECT_TRUE(std::filesystem::is_directory(nativePath(target)));
    EXPECT_EQ(entries(), std::vector<std::string>{"target.txt"});
    ASSERT_TRUE(std::filesystem::remove(nativePath(target)));

    // Something in the way at the name the temporary had once ("<target>.tmp") is no obstacle:
    // every save has a temporary name of its own.
    spit(target, "good");
    ASSERT_TRUE(makeFolder(target + ".tmp"));
    EXPECT_TRUE(file_t(target).save("new", true));
    EXPECT_EQ(slurp(target), "new");
    EXPECT_TRUE(std::filesystem::is_directory(nativePath(target + ".tmp")));
    ASSERT_TRUE(std::filesystem::remove(nativePath(target + ".tmp")));

    // A device that reports a full disk.
    if (file_t::exists("/dev/full", false)) {
        EXPECT_FALSE(file_t("/dev/full").save("x", false));
    }
}

// Any name the system takes as a target can be written: the temporary's name is cut to fit the
// system's limit on a name (255 bytes, or 255 UTF-16 units on Windows), at a character boundary.
TEST_F(FileTest, LongestNamesCanBeSaved) {
    const std::string twoByte = "\xc3\xa9"; // U+00E9
    std::string accented;
    for (int i = 0; i < 126; ++i) accented += twoByte;
    for (const std::string& name : {std::string(252, 'n'), std::string(255, 'm'), accented}) {
        const std::string target = at(name);
        std::string error;
        ASSERT_TRUE(file_t(target).replaceWith([](file_t& f) { return f.append(std::string("first")); }, error))
            << error;
        ASSERT_TRUE(file_t(target).save("second", true)) << target;
        EXPECT_EQ(slurp(target), "second");
        EXPECT_EQ(entries(), std::vector<std::string>{name});
        ASSERT_TRUE(file_t::remove(target, true));
    }
}

// Writers that save one file at the same time, each its own whole content many times over: the
// file holds one writer's content whole after every save, and every save succeeds (each writer's
// rename put its own content in place). Processes on POSIX, threads with a writer each on Windows.
TEST_F(FileTest, ConcurrentSavesLeaveOneWholeContent) {
    const std::string target = at("scene.xml");
    constexpr int writers = 4, rounds = 40;
    auto content = [](int w) { return "<doc writer=\"" + std::to_string(w) + "\">" + std::string(48 * 1024, char('a' + w)) + "</doc>"; };
    auto whole = [&](const std::string& text) {
        for (int w = 0; w < writers; ++w)
            if (text == content(w)) return true;
        return false;
    };
    // What a reader finds. On Windows a reader's open can meet another writer's rename at the
    // moment it holds the file (a sharing violation): it opens again; what it reads must be whole.
    auto readBack = [&] {
        for (int attempt = 0;; ++attempt) {
            std::ifstream in(nativePath(target), std::ios::binary);
            if (in || attempt == 1000) return std::string(std::istreambuf_iterator<char>(in), {});
            std::this_thread::yield();
        }
    };
    // The rounds that went wrong for writer w: failed saves count 1, broken contents 10.
    auto write = [&](int w) {
        int bad = 0;
        for (int r = 0; r < rounds; ++r) {
            if (!file_t(target).save(content(w), true)) bad += 1;
            else if (!whole(readBack())) bad += 10;
        }
        return bad;
    };
    spit(target, content(0));
#ifdef _WIN32
    std::vector<int> bad(writers, 0);
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) threads.emplace_back([&, w] { bad[w] = write(w); });
    for (auto& t : threads) t.join();
    for (int w = 0; w < writers; ++w) EXPECT_EQ(bad[w], 0) << "failed saves + 10 x broken contents of writer " << w;
#else
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) ::_exit(std::min(write(w), 255));
        children.push_back(pid);
    }
    for (int w = 0; w < writers; ++w) {
        int status = 0;
        ASSERT_EQ(::waitpid(children[w], &status, 0), children[w]);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "failed saves + 10 x broken contents of writer " << w;
    }
#endif
    EXPECT_TRUE(whole(slurp(target)));
    EXPECT_EQ(entries(), std::vector<std::string>{"scene.xml"});
}

#ifndef _WIN32
// Symbolic links and permission bits, where the system has them.
TEST_F(FileTest, SaveFollowsNoPlantedLinkAndKeepsLinksAndModes) {
    // A link planted at the temporary's old name is never followed: the file it points at keeps
    // its bytes.
    const std::string victim = at("victim"), target = at("target.txt");
    spit(victim, "precious");
    std::filesystem::create_symlink(victim, target + ".tmp");
    ASSERT_TRUE(file_t(target).save("scene", true));
    EXPECT_EQ(slurp(victim), "precious");
    EXPECT_EQ(slurp(target), "scene");
    EXPECT_TRUE(std::filesystem::is_symlink(target + ".tmp"));

    // A target that is a link: the file it leads to is replaced (with its mode), the link stays.
    const std::string real = at("real.xml"), link = at("link.xml");
    spit(real, "old");
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    std::filesystem::create_symlink("real.xml", link);
    ASSERT_TRUE(file_t(link).save("new", true));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(slurp(real), "new");
    struct stat st;
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // A link to a file still to be made makes that file.
    std::filesystem::create_symlink("later.xml", at("dangling.xml"));
    ASSERT_TRUE(file_t(at("dangling.xml")).save("made", true));
    EXPECT_EQ(slurp(at("later.xml")), "made");
    EXPECT_TRUE(std::filesystem::is_symlink(at("dangling.xml")));

    // The mode of a replaced file is kept whatever the umask; a new file gets the default.
    for (mode_t mode : {0600, 0640, 0755, 0444}) {
        const std::string p = at("mode" + std::to_string(mode));
        spit(p, "x");
        ASSERT_EQ(::chmod(p.c_str(), mode), 0);
        ASSERT_TRUE(file_t(p).save("y", true)) << std::oct << mode;
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    }
    // Root replacing another user's file keeps that user as its owner.
    if (::geteuid() == 0) {
        const std::string owned = at("owned");
        spit(owned, "theirs");
        ASSERT_EQ(::chown(owned.c_str(), 12345, 23456), 0);
        ASSERT_TRUE(file_t(owned).save("still theirs", true));
        ASSERT_EQ(::stat(owned.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 12345u);
        EXPECT_EQ(st.st_gid, 23456u);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_TRUE(file_t(at("fresh")).save("z", true));
    ASSERT_EQ(::stat(at("fresh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

// A pipe is written in place, as a device is: a rename would put a file where it is.
TEST_F(FileTest, PipesAndDevicesAreWrittenInPlace) {
    const std::string fifo = at("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader that is there before the writer (so the writer's open does not wait), and that
    // never waits itself: a save that replaced the pipe would leave it nothing to read.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(file_t(fifo).save("through the pipe", true));
    char received[64] = {};
    const ssize_t n = ::read(reader, received, sizeof received);
    ::close(reader);
    EXPECT_EQ(std::string(received, n > 0 ? static_cast<std::size_t>(n) : 0), "through the pipe");
    struct stat st;
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(entries(), std::vector<std::string>{"pipe"});
    // Devices of the test's own (a fault would replace these, not the system's).
    const std::string null = at("null"), full = at("full");
    if (!tavrosa::test::makeDeviceNode(null, 1, 3) || !tavrosa::test::makeDeviceNode(full, 1, 7))
        GTEST_SKIP() << "no right to make device nodes";
    EXPECT_TRUE(file_t(null).save("gone", true));
    EXPECT_FALSE(file_t(full).save("no room", true));
    EXPECT_TRUE(tavrosa::test::isCharacterDevice(null));
    EXPECT_TRUE(tavrosa::test::isCharacterDevice(full));
    EXPECT_EQ(entries(), (std::vector<std::string>{"full", "null", "pipe"}));
}
#endif

TEST_F(FileTest, ShortWriteNeverReplacesTarget) {
#ifdef _WIN32
    GTEST_SKIP() << "cutting writes short takes a file-size limit (RLIMIT_FSIZE), which Windows lacks";
#else
    const std::string target = at("target.txt");
    spit(target, "good");
    // Cap the size of files this process may write, so the temporary is cut short as on a full
    // disk; the write then fails with EFBIG instead of raising SIGXFSZ.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit capped = old;
    capped.rlim_cur = 16 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
    const bool saved = file_t(target).save(std::string(64 * 1024, 'z'), true);
    file_t direct(at("direct.bin"));
    const bool opened = direct.open("wb");
    bool appended = true;
    for (int i = 0; i < 8 * 1024 && appended; ++i) appended = direct.append(std::string(7, 'q'));
    direct.close();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(slurp(target), "good");
    EXPECT_EQ(entries(), (std::vector<std::string>{"direct.bin", "target.txt"})) << "no temporary stays";
    EXPECT_TRUE(opened);
    EXPECT_FALSE(appended);
#endif
}

TEST_F(FileTest, ExistsRemoveRename) {
    const std::string a = at("a"), b = at("b"), sub = at("sub");
    spit(a, "A");
    spit(b, "B");
    ASSERT_TRUE(makeFolder(sub));

    // With true as second argument only files count; with false a folder counts as well, as the
    // two checks on sub show.
    EXPECT_TRUE(file_t::exists(a, true));
    EXPECT_TRUE(file_t::exists(sub, false));
    EXPECT_FALSE(file_t::exists(sub, true));
    EXPECT_FALSE(file_t::exists(at("none"), false));
    EXPECT_FALSE(file_t::exists(a + "/inside", false)); // a file is no folder

    // A missing source never costs the target.
    EXPECT_FALSE(file_t::rename(at("none"), b, true, true));
    EXPECT_EQ(slurp(b), "B");
    // Without overwrite an existing target stays.
    EXPECT_FALSE(file_t::rename(a, b, false, true));
    EXPECT_EQ(slurp(b), "B");
    EXPECT_TRUE(file_t::rename(a, b, true, true));
    EXPECT_EQ(slurp(b), "A");
    EXPECT_FALSE(file_t::exists(a, false));
    // Folders are not files.
    EXPECT_FALSE(file_t::rename(sub, at("sub2"), false, true));
    EXPECT_TRUE(file_t::exists(sub, false));

    // The flag works the same way for remove: true refuses the folder, and the last line of this
    // test deletes it with false.
    EXPECT_FALSE(file_t::remove(sub, true));
    EXPECT_TRUE(file_t::exists(sub, false));
    EXPECT_FALSE(file_t::remove(at("none"), true));
    EXPECT_TRUE(file_t::remove(b, true));
    EXPECT_FALSE(file_t::exists(b, false));
    EXPECT_TRUE(file_t::remove(sub, false)); // an empty folder
}

TEST_F(FileTest, ListsPlainFilesOnly) {
    spit(at("one.txt"), "1");
    spit(at("Gr\xc3\xbc\xc3\x9f" "e.bin"), "2");
    ASSERT_TRUE(makeFolder(at("sub")));
    spit(at("sub/deeper.txt"), "3");
#ifndef _WIN32
    // Windows names are UTF-16, so every name there has a UTF-8 form.
    std::ofstream(at("bad\xff" "name")) << "4"; // cannot be named in UTF-8
#endif

    std::vector<std::string> names = file_t::listFiles(dir);
    // Directory order is not specified, so the names are sorted before comparing. They come back
    // without the folder part, and the entry inside sub is not listed.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Gr\xc3\xbc\xc3\x9f" "e.bin", "one.txt"}));
    EXPECT_TRUE(file_t::listFiles(at("none")).empty());
    EXPECT_TRUE(file_t::listFiles(at("one.txt")).empty());
}

TEST_F(FileTest, InvalidUtf8PathsRaiseBadConversion) {
    const std::string bad[] = {
        "\xff",             // never valid
        "x\xc0\xaf",        // overlong "/"
        "\xed\xa0\x80",     // a UTF-16 surrogate
        "ab\xe2\x82",       // cut off
        "\xf4\x90\x80\x80", // above U+10FFFF
        "\x80z",            // lone continuation byte
    };
    // Any exception of another type passes through and fails the test, as does a call that returns
    // normally.
    auto expectBad = [](const std::function<void()>& call) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const std::range_error& e) {
            EXPECT_STREQ(e.what(), "bad conversion");
        }
    };
    for (const auto& b : bad) {
        // PrintToString escapes the invalid bytes so that the trace stays readable.
        SCOPED_TRACE(::testing::PrintToString(b));
        const std::string p = at(b);
        expectBad([&] { file_t::open(p, "rb"); });
        expectBad([&] { file_t(p).open("wb"); });
        expectBad([&] { file_t(p).save("x", true); });
        expectBad([&] { file_t::exists(p, false); });
        expectBad([&] { file_t::remove(p, false); });
        // rename has to check both names, so the bad one is tried as source and then as target.
        expectBad([&] { file_t::rename(p, at("ok"), true, false); });
        expectBad([&] { file_t::rename(at("ok"), p, true, false); });
        expectBad([&] { file_t::listFiles(p); });
    }
    // None of the rejected renames may have created the valid name.
    EXPECT_FALSE(file_t::exists(at("ok"), false));
}
