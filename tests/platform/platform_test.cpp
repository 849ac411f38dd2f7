// The operating-system layer, run natively and, in the Windows build, under
// Wine with the real Win32 calls.
#include "core/fileio.h"
#include "core/record.h"
#include "platform/platform.h"
#include "support/test_support.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// Sets (or, with null, removes) an environment variable for the life of the
// object, then puts the old value back. On Windows both the process block
// (read by ExpandEnvironmentStringsA) and the C runtime's copy (getenv) change.
class EnvVar {
  public:
    EnvVar(const char *name, const char *value) : name_(name) {
        if (const char *old = std::getenv(name)) old_ = std::string(old);
        set(value);
    }
    ~EnvVar() { set(old_ ? old_->c_str() : nullptr); }
    EnvVar(const EnvVar &) = delete;
    EnvVar &operator=(const EnvVar &) = delete;

  private:
    void set(const char *value) {
#if defined(_WIN32)
        SetEnvironmentVariableA(name_.c_str(), value);
        _putenv_s(name_.c_str(), value != nullptr ? value : "");
#else
        if (value != nullptr) {
            setenv(name_.c_str(), value, 1);
        } else {
            unsetenv(name_.c_str());
        }
#endif
    }
    std::string name_;
    std::optional<std::string> old_;
};

// The folder, or "" when platform_temp_dir reports none.
std::string temp_dir() {
    char buffer[256];
    std::memset(buffer, 'x', sizeof buffer);
    const bool found = platform_temp_dir(buffer, sizeof buffer);
    EXPECT_EQ(found, buffer[0] != '\0') << buffer;
    return buffer;
}

// Directory of the running test program: the probe's first place to look.
std::string program_directory() {
#if defined(_WIN32)
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string text(path, length);
    return text.substr(0, text.find_last_of("\\/") + 1);
#else
    std::string text = std::filesystem::read_symlink("/proc/self/exe").string();
    return text.substr(0, text.rfind('/') + 1);
#endif
}

std::string unique_name(const char *stem, const char *extension) {
    return std::string(stem) + "-" + std::to_string(platform_process_id()) + extension;
}

} // namespace

TEST(Platform, TempDirRule) {
    const std::string long_dir(300, 'd');
    struct Case {
        const char *name;
        const char *temp, *tmp, *tmpdir;
        std::string want;
    };
#if defined(_WIN32)
    // TEMP, else TMP, else the root of drive C; a backslash is appended when missing.
    const Case cases[] = {
        {"temp", "C:\\work", "C:\\other", nullptr, "C:\\work\\"},
        {"temp with backslash", "C:\\work\\", nullptr, nullptr, "C:\\work\\"},
        {"tmp when temp unset", nullptr, "D:\\t", nullptr, "D:\\t\\"},
        {"neither", nullptr, nullptr, nullptr, "C:\\"},
        {"temp empty", "", "D:\\t", nullptr, "D:\\t\\"},
        // A folder whose name does not fit gives no folder, never another one.
        {"temp too long for the work area", long_dir.c_str(), "D:\\t", nullptr, ""},
        {"tmp too long", nullptr, long_dir.c_str(), nullptr, ""},
    };
#else
    const Case cases[] = {
        {"temp", "/work", "/other", "/third", "/work/"},
        {"temp with slash", "/work/", nullptr, nullptr, "/work/"},
        {"tmp when temp unset", nullptr, "/t", "/third", "/t/"},
        {"tmpdir last", nullptr, nullptr, "/third", "/third/"},
        {"none", nullptr, nullptr, nullptr, "/tmp/"},
        {"temp empty", "", "/t", nullptr, "/t/"},
        // A folder whose name does not fit gives no folder, never another one.
        {"too long for the buffer", long_dir.c_str(), nullptr, nullptr, ""},
        {"tmp too long", nullptr, long_dir.c_str(), "/third", ""},
    };
#endif
    for (const Case &c : cases) {
        EnvVar temp("TEMP", c.temp), tmp("TMP", c.tmp), tmpdir("TMPDIR", c.tmpdir);
        const std::string have = temp_dir();
        EXPECT_EQ(have, c.want) << c.name << ": have " << have << ", want " << c.want;
    }
}

TEST(Platform, ExclusiveCreateAndReplace) {
    tt::TempDir dir;
    const std::string name = dir.file("new.bin");
    FILE *stream = platform_create_exclusive(name.c_str());
    ASSERT_NE(stream, nullptr);
    // Binary mode: a line feed stays one byte.
    ASSERT_EQ(std::fwrite("a\nb", 1, 3, stream), 3u);
    ASSERT_EQ(std::fclose(stream), 0);
    EXPECT_EQ(tt::read_file(name), (tt::Bytes{'a', '\n', 'b'}));

    errno = 0;
    EXPECT_EQ(platform_create_exclusive(name.c_str()), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(tt::read_file(name).size(), 3u) << "an existing file is left alone";

    errno = 0;
    EXPECT_EQ(platform_create_exclusive(dir.file("missing/inner.bin").c_str()), nullptr);
    EXPECT_NE(errno, EEXIST);

    const std::string target = dir.file("target.bin");
    tt::write_file(target, {1, 2, 3, 4, 5});
    EXPECT_TRUE(platform_replace_file(name.c_str(), target.c_str()));
    EXPECT_EQ(tt::read_file(target), (tt::Bytes{'a', '\n', 'b'}));
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_FALSE(platform_replace_file(name.c_str(), target.c_str())) << "source is gone";
    EXPECT_EQ(tt::read_file(target).size(), 3u);
}

TEST(Platform, OutputCommitReplacesAnExistingFile) {
    tt::TempDir dir;
    const std::string target = dir.file("out.bmp");
    tt::write_file(target, {9, 9, 9, 9, 9, 9, 9, 9});
    PicOutput out;
    ASSERT_EQ(pic_output_open(&out, target.c_str()), PicStatus::ok);
    ASSERT_EQ(pic_fwrite("BM", 1, 2, out.stream), 2u);
    ASSERT_EQ(pic_output_commit(&out), PicStatus::ok);
    EXPECT_EQ(tt::read_file(target), (tt::Bytes{'B', 'M'}));
    size_t files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u) << "no temporary sibling left behind";
}

// Writing back early changes nothing that is written: a file replaced in
// blocks past the step comes out whole, and the call keeps errno and
// reports how far it asked (nothing for a pipe, nor on Windows).
TEST(Platform, EarlyWritebackOfAReplacedFile) {
    tt::TempDir dir;
    const std::string target = dir.file("out.bmp");
    tt::write_file(target, {9});
    tt::Bytes block(size_t{3} << 20);
    PicOutput out;
    ASSERT_EQ(pic_output_open(&out, target.c_str()), PicStatus::ok);
    for (unsigned char b = 1; b <= 3; ++b) {
        std::fill(block.begin(), block.end(), b);
        ASSERT_EQ(pic_fwrite(block.data(), 1, block.size(), out.stream), block.size());
    }
    ASSERT_EQ(pic_output_commit(&out), PicStatus::ok);
    const tt::Bytes got = tt::read_file(target);
    ASSERT_EQ(got.size(), 3 * block.size());
    for (size_t i = 0; i < got.size(); i += 4096)
        ASSERT_EQ(got[i], i / block.size() + 1) << "at " << i;

    FILE *plain = std::fopen(dir.file("plain").c_str(), "wb");
    ASSERT_NE(plain, nullptr);
    std::setvbuf(plain, nullptr, _IONBF, 0);
    ASSERT_EQ(std::fwrite("abcde", 1, 5, plain), 5u);
    errno = EDOM;
#if defined(__linux__)
    EXPECT_EQ(platform_start_writeback(plain, 2), 5u);
#else
    EXPECT_EQ(platform_start_writeback(plain, 2), 2u);
#endif
    EXPECT_EQ(errno, EDOM);
    std::fclose(plain);
#if !defined(_WIN32)
    FILE *pipe = popen("cat >/dev/null", "w");
    ASSERT_NE(pipe, nullptr);
    std::setvbuf(pipe, nullptr, _IONBF, 0);
    ASSERT_EQ(std::fwrite("abcde", 1, 5, pipe), 5u);
    EXPECT_EQ(platform_start_writeback(pipe, 0), 0u);
    pclose(pipe);
#endif
}

TEST(Platform, SpecialFiles) {
    tt::TempDir dir;
    tt::write_file(dir.file("plain"), {1});
#if defined(_WIN32)
    const char *device = "NUL";
#else
    const char *device = "/dev/null";
#endif
    EXPECT_TRUE(platform_is_special_file(device));
    EXPECT_FALSE(platform_is_special_file(dir.file("plain").c_str()));
    EXPECT_FALSE(platform_is_special_file(dir.file("absent").c_str()));
    EXPECT_FALSE(platform_is_special_file(dir.path.string().c_str()));
}

TEST(Platform, GlobalMemoryBlocks) {
    for (size_t bytes : {size_t{0}, size_t{1}, size_t{1088}, size_t{1} << 20}) {
        auto *block = static_cast<unsigned char *>(platform_global_alloc(bytes));
        ASSERT_NE(block, nullptr) << bytes;
        std::memset(block, 0xA5, bytes);
#if defined(_WIN32)
        // A fixed block: its handle is its address, and it is not locked.
        HGLOBAL handle = reinterpret_cast<HGLOBAL>(block);
        EXPECT_EQ(GlobalHandle(block), handle) << bytes;
        EXPECT_GE(GlobalSize(handle), bytes) << bytes;
        EXPECT_EQ(GlobalFlags(handle) & GMEM_LOCKCOUNT, 0u) << bytes;
#endif
        platform_global_free(block);
    }
    platform_global_free(nullptr);
}

TEST(Platform, RefusalMessageReturns) {
    // Headless (no display, as in the test runs) the call comes back at once.
#if defined(_WIN32)
    platform_message_box("Cannot save 2 Colour Images\nin This Format", "Tivra");
#else
    testing::internal::CaptureStderr();
    platform_message_box("Cannot save 2 Colour Images\nin This Format", "Tivra");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Tivra: Cannot save 2 Colour Images\nin This Format\n");
#endif
}

TEST(Platform, ProbeFindsLibrariesBesideTheProgram) {
    const std::string own = program_directory();
    // A copy of a real executable image beside the test program.
    const std::string image = unique_name("probe-image", ".dll");
#if defined(_WIN32)
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    ASSERT_TRUE(CopyFileA(self, (own + image).c_str(), FALSE));
#else
    tt::write_file(own + image, {0x7f, 'E', 'L', 'F'});
#endif
    EXPECT_TRUE(platform_probe_module(image.c_str()));
    char path[1024];
    ASSERT_TRUE(platform_find_module(image.c_str(), path, sizeof path));
    EXPECT_TRUE(std::filesystem::equivalent(path, own + image)) << path;
    EXPECT_FALSE(platform_find_module(image.c_str(), path, own.size())) << "buffer too small";
    std::filesystem::remove(own + image);
    EXPECT_FALSE(platform_probe_module(image.c_str())) << "nothing is kept between probes";

#if !defined(_WIN32)
    // POSIX has no standard library search: TIVRA_LIBRARY_PATH lists folders.
    tt::TempDir dir;
    const std::string listed = unique_name("probe-listed", ".dll");
    tt::write_file(dir.file(listed), {1});
    EXPECT_FALSE(platform_probe_module(listed.c_str()));
    {
        EnvVar path_list("TIVRA_LIBRARY_PATH", ("nowhere:" + dir.path.string()).c_str());
        EXPECT_TRUE(platform_probe_module(listed.c_str()));
    }
    EXPECT_FALSE(platform_probe_module(listed.c_str()));
#endif

    for (const char *name : {"", "no-such-library.dll", "sub/x.dll", "..\\x.dll"}) {
        EXPECT_FALSE(platform_probe_module(name)) << name;
    }
}

#if defined(_WIN32)
TEST(Platform, ProbeLoadsAsDataOnly) {
    // The system directory is searched; a file that is not an executable
    // image is not a library, whatever its name.
    EXPECT_TRUE(platform_probe_module("kernel32.dll"));
    EXPECT_TRUE(platform_probe_module("version.dll"));
    const std::string own = program_directory();
    const std::string fake = unique_name("probe-fake", ".dll");
    tt::write_file(own + fake, tt::Bytes(512, 'M'));
    EXPECT_FALSE(platform_probe_module(fake.c_str()));
    char path[MAX_PATH];
    EXPECT_TRUE(platform_find_module(fake.c_str(), path, sizeof path)) << "found, yet not loadable";
    std::filesystem::remove(own + fake);
}

TEST(Platform, VersionInfoOfALibrary) {
    // The system's kernel32.dll carries a version resource; the test program
    // itself has none. The root block must lie within what was fetched.
    struct Case {
        const char *name;
        size_t size;
        bool found;
    };
    const Case cases[] = {
        {"kernel32.dll", 768, true},
        {"kernel32.dll", 92, true},
        {"kernel32.dll", 60, false},
        {"no-such-library.dll", 768, false},
    };
    for (const Case &c : cases) {
        unsigned char buffer[768 + 16];
        std::memset(buffer, 0xEE, sizeof buffer);
        const size_t fetched = platform_version_info(c.name, buffer, c.size);
        EXPECT_EQ(fetched > 0, c.found) << c.name << " " << c.size << ": have " << fetched;
        EXPECT_LE(fetched, c.size) << c.name;
        EXPECT_EQ(buffer[c.size], 0xEE) << c.name << " " << c.size << ": written past the limit";
    }
    const std::string own = program_directory();
    const std::string plain = unique_name("version-plain", ".dll");
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    ASSERT_TRUE(CopyFileA(self, (own + plain).c_str(), FALSE));
    unsigned char buffer[768];
    EXPECT_EQ(platform_version_info(plain.c_str(), buffer, sizeof buffer), 0u);
    std::filesystem::remove(own + plain);
}

TEST(Platform, ReleaseUnloadsLibraryHandles) {
    // A library this process does not otherwise use: after pic_release its
    // handle is gone.
    ASSERT_EQ(GetModuleHandleA("msimg32.dll"), nullptr);
    HMODULE module = LoadLibraryA("msimg32.dll");
    ASSERT_NE(module, nullptr);
    PicRecord rec{};
    rec.lib3 = module;
    pic_release(&rec);
    EXPECT_EQ(rec.lib3, nullptr);
    EXPECT_EQ(GetModuleHandleA("msimg32.dll"), nullptr);
}
#endif
