// Output files as "wb" would write them, without its dangers: each kind of
// target is written through the BMP writer and through one file-to-file
// export, then checked for its bytes, its mode, its links and what is left
// in the folder. Inputs that are not regular files are refused at once.
#include "bmp/bmp.h"
#include "core/fileio.h"
#include "core/status.h"
#include "platform/platform.h"
#include "support/test_support.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// What a target holds before a write. Finding these bytes again afterwards shows that a refused or
// failed write did not touch the file.
const tt::Bytes old_bytes = {'o', 'l', 'd'};

// Writes a small picture to `target`: with bmp_save, or with bmprocess
// (flip) from `input`. The recorded status says how it went.
enum class Writer { bmp_save, bmprocess };

// bmp_save hands its status back and ignores `input`; for bmprocess the recorded status must be
// read before another library call can replace it. Both start from the same 5x3 picture, so the
// result can be compared with Fixture::want.
PicStatus write_picture(Writer writer, const std::string &input, const std::string &target) {
    tt::Pic pic;
    if (writer == Writer::bmp_save) {
        tt::make_picture(pic.get(), 5, 3, 24);
        return bmp_save(target.c_str(), pic.get()).status;
    }
    bmprocess(input.c_str(), target.c_str(), pic.get(), 106);
    return pic_last_status();
}

const char *writer_name(Writer writer) {
    return writer == Writer::bmp_save ? "bmp_save" : "bmprocess";
}

// Every name under `dir`, relative to it.
std::set<std::string> listing(const fs::path &dir, const std::string &prefix = "") {
    // Subfolders are walked too, giving names such as "archive/pic.bmp", so a temporary file left
    // in the folder a link points to is found as well.
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir)) {
        const std::string name = prefix + entry.path().filename().string();
        names.insert(name);
        // symlink_status looks at the entry itself, so a link to a folder is listed but not
        // entered, and a link loop cannot trap or break the walk.
        if (fs::is_directory(entry.symlink_status()))
            names.merge(listing(entry.path(), name + "/"));
    }
    return names;
}

// A folder holding the input picture and, beside it, the bytes each writer
// makes of it when writing an ordinary new file.
struct Fixture {
    // Declared before `input`, whose initialiser calls source.file: members are built in the order
    // they are declared.
    tt::TempDir source;
    std::string input = source.file("in.bmp");
    // Indexed by int(Writer), so the two enumerators must keep the values 0 and 1.
    tt::Bytes want[2];
    Fixture() {
        tt::Pic pic;
        tt::make_picture(pic.get(), 5, 3, 24);
        EXPECT_EQ(bmp_save(input.c_str(), pic.get()), PicStatus::ok);
        for (Writer writer : {Writer::bmp_save, Writer::bmprocess}) {
            const std::string plain =
                source.file(std::string("plain-") + writer_name(writer) + ".bmp");
            EXPECT_EQ(write_picture(writer, input, plain), PicStatus::ok);
            want[int(writer)] = tt::read_file(plain);
            // The headers of a 24-bit BMP take 54 bytes, so a larger file has pixels in it.
            // Without this check an empty reference could match an empty result in the tests
            // below.
            EXPECT_GT(want[int(writer)].size(), 54u);
        }
    }
};

#if !defined(_WIN32)

// The mask can be read only by setting it, so it is 0 for a moment and then put back. The mask
// belongs to the whole process: a file made by another thread in between would get too wide a
// mode.
mode_t current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Runs the write as an ordinary user when the tests run as root, where every
// file would be writable: the status comes back through the exit code.
PicStatus write_as_user(Writer writer, const std::string &input, const std::string &target) {
    // An ordinary user already meets the permission checks, so no child is needed.
    if (::geteuid() != 0) return write_picture(writer, input, target);
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because after setuid the process may no longer change it. Exit
        // code 100 marks a failed switch. _exit leaves out destructors and exit handlers, so the
        // child does not clean up objects that the parent still uses.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
        ::_exit(int(write_picture(writer, input, target)));
    }
    int wait_status = 0;
    ::waitpid(child, &wait_status, 0);
    // An exit code carries 8 bits, so this works for status values up to 255.
    return WIFEXITED(wait_status) ? PicStatus(WEXITSTATUS(wait_status)) : PicStatus::ok;
}

// Each row runs in a fresh folder, once per writer: prepare, list the names, write, then compare
// status, bytes, mode, links and names. A new kind of target needs just a new row.
TEST(Output, TargetKinds) {
    Fixture fixture;
    // The mode an ordinary fopen would give a new file: with a mask of 022 this is 0644.
    const mode_t new_mode = 0666 & ~current_umask();
    // 251 characters and ".bmp" make 255, the usual limit for one name on Linux. A temporary name
    // formed by adding to the target's name would be too long here.
    const std::string long_name = std::string(251, 'n') + ".bmp";
    struct Row {
        const char *name;
        // Prepares the folder; returns the name given to the writer.
        std::function<std::string(const tt::TempDir &)> setup;
        PicStatus status;     // ok: written
        const char *content;  // the file whose bytes are checked ("" none)
        unsigned mode;        // its permission bits afterwards (0: not checked)
        const char *link;     // must still be a symbolic link ("" none)
        const char *also;     // another name of the content file ("" none)
        bool as_user = false; // written by an ordinary user
    };
    // The mode is set after the bytes are written, so that a 0444 file can still be filled and the
    // process mask has no say in the result.
    auto existing = [](const tt::TempDir &dir, const char *name, unsigned mode) {
        tt::write_file(dir.file(name), old_bytes);
        fs::permissions(dir.file(name), fs::perms(mode));
        return dir.file(name);
    };
    const Row rows[] = {
        {"new file", [](const tt::TempDir &d) { return d.file("new.bmp"); }, PicStatus::ok,
         "new.bmp", new_mode, "", ""},
        {"existing 0600 file keeps its mode",
         [&](const tt::TempDir &d) { return existing(d, "private.bmp", 0600); }, PicStatus::ok,
         "private.bmp", 0600, "", ""},
        {"existing 0640 file keeps its mode",
         [&](const tt::TempDir &d) { return existing(d, "group.bmp", 0640); }, PicStatus::ok,
         "group.bmp", 0640, "", ""},
        {"read-only file is refused",
         [&](const tt::TempDir &d) {
             // With the folder open to everyone, the user could replace the file by renaming
             // another over it. The refusal must therefore come from the file's own mode.
             fs::permissions(d.path, fs::perms(0777));
             return existing(d, "locked.bmp", 0444);
         },
         PicStatus::permission_denied, "locked.bmp", 0444, "", "", true},
        {"two hard links stay one file",
         [&](const tt::TempDir &d) {
             // Renaming a new file over a.bmp would leave b.bmp with the old bytes. Both names are
             // compared, so the write has to go into the existing file.
             existing(d, "a.bmp", 0644);
             fs::create_hard_link(d.file("a.bmp"), d.file("b.bmp"));
             return d.file("a.bmp");
         },
         PicStatus::ok, "a.bmp", 0644, "", "b.bmp"},
        {"symbolic link to a file in another folder",
         [&](const tt::TempDir &d) {
             // The link's text is relative to the folder the link is in. The bytes and the 0600
             // mode must end up at archive/pic.bmp, while latest.bmp stays a link.
             fs::create_directory(d.path / "archive");
             existing(d, "archive/pic.bmp", 0600);
             fs::create_symlink("archive/pic.bmp", d.path / "latest.bmp");
             return d.file("latest.bmp");
         },
         PicStatus::ok, "archive/pic.bmp", 0600, "latest.bmp", ""},
        {"dangling link: its target is created",
         [](const tt::TempDir &d) {
             // made.bmp does not exist yet, so it gets the mode of a new file, and the link must
             // survive its creation.
             fs::create_symlink("made.bmp", d.path / "dangling.bmp");
             return d.file("dangling.bmp");
         },
         PicStatus::ok, "made.bmp", new_mode, "dangling.bmp", ""},
        {"link to a link",
         [&](const tt::TempDir &d) {
             // One link stores a bare name and the other a path through d.path, so both forms are
             // followed in a single chain.
             existing(d, "end.bmp", 0600);
             fs::create_symlink("end.bmp", d.path / "middle.bmp");
             fs::create_symlink(d.path / "middle.bmp", d.path / "first.bmp");
             return d.file("first.bmp");
         },
         PicStatus::ok, "end.bmp", 0600, "first.bmp", ""},
        {"folder is refused",
         [](const tt::TempDir &d) {
             fs::create_directory(d.path / "folder.bmp");
             return d.file("folder.bmp");
         },
         PicStatus::create_failed, "", 0, "", ""},
        {"name of 255 characters", [&](const tt::TempDir &d) { return d.file(long_name); },
         PicStatus::ok, long_name.c_str(), new_mode, "", ""},
        {"link loop is refused",
         [](const tt::TempDir &d) {
             // Each link names the other, so following them never reaches a file. Resolving has to
             // give up with an error, and loop1.bmp must remain a link.
             fs::create_symlink("loop2.bmp", d.path / "loop1.bmp");
             fs::create_symlink("loop1.bmp", d.path / "loop2.bmp");
             return d.file("loop1.bmp");
         },
         PicStatus::create_failed, "", 0, "loop1.bmp", ""},
        {"new file in an unwritable folder is refused",
         [](const tt::TempDir &d) {
             // The row runs as an ordinary user, since root may add files to a folder whatever its
             // mode says.
             fs::permissions(d.path, fs::perms(0555));
             return d.file("new.bmp");
         },
         PicStatus::create_failed, "", 0, "", "", true},
        {"writable file in an unwritable folder is written in place",
         [&](const tt::TempDir &d) {
             // The folder allows no temporary file beside the target, yet the 0666 file itself may
             // be written, so the writer has to fall back to the existing file.
             existing(d, "open.bmp", 0666);
             fs::permissions(d.path, fs::perms(0555));
             return d.file("open.bmp");
         },
         PicStatus::ok, "open.bmp", 0666, "", "", true},
    };
    for (Writer writer : {Writer::bmp_save, Writer::bmprocess}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(writer_name(writer)) + ": " + row.name);
            tt::TempDir dir;
            const std::string target = row.setup(dir);
            // Listed after setup, so the files and links a row prepares do not count as left
            // behind.
            const std::set<std::string> before = listing(dir.path);
            const PicStatus status = row.as_user ? write_as_user(writer, fixture.input, target)
                                                 : write_picture(writer, fixture.input, target);
            EXPECT_EQ(status, row.status);
            const bool written = row.status == PicStatus::ok;
            if (*row.content != '\0') {
                const std::string content = dir.file(row.content);
                const tt::Bytes expect = written ? fixture.want[int(writer)] : old_bytes;
                EXPECT_TRUE(tt::read_file(content) == expect) << "content of " << row.content;
                if (*row.also != '\0') {
                    EXPECT_TRUE(tt::read_file(dir.file(row.also)) == expect);
                }
                if (row.mode != 0) {
                    // fs::status follows links, so this is the mode of the file itself. The mask
                    // 07777 takes in the set-user, set-group and sticky bits besides the nine
                    // permission bits.
                    EXPECT_EQ(unsigned(fs::status(content).permissions()) & 07777u, row.mode);
                }
            }
            if (*row.link != '\0') {
                EXPECT_TRUE(fs::is_symlink(dir.file(row.link)));
            }
            std::set<std::string> after = listing(dir.path);
            // After a success the written file may be a new name, so it is taken out. Whatever
            // else is there must have existed before; after a refusal nothing is excused.
            if (written) after.erase(row.content);
            for (const std::string &name : after)
                EXPECT_TRUE(before.count(name) == 1) << "left behind: " << name;
            // Some rows leave the folder at 0555, where an ordinary user could not delete the
            // files inside it.
            fs::permissions(dir.path, fs::perms(0755));
        }
    }
}

// Reads everything from `fd` until the writer closes, on its own thread.
struct Drain {
    // fd and got come before the thread because the thread uses both as soon as it is constructed,
    // and members are built in this order.
    int fd;
    tt::Bytes got;
    std::thread thread;
    explicit Drain(int read_end)
        : fd(read_end), thread([this] {
              unsigned char block[4096];
              ssize_t n;
              while ((n = ::read(fd, block, sizeof block)) > 0)
                  got.insert(got.end(), block, block + n);
          }) {}
    // Returns once the reader has seen the end of the data, so the caller must first close its own
    // write ends or the join waits for ever. After the join no other thread touches `got`.
    tt::Bytes finish() {
        thread.join();
        ::close(fd);
        return got;
    }
};

// Targets that must be written as they are: a temporary file renamed over them would replace the
// pipe, device or open file instead of feeding it. Each case also checks that no extra name
// appears.
TEST(Output, WrittenInPlace) {
    Fixture fixture;
    for (Writer writer : {Writer::bmp_save, Writer::bmprocess}) {
        SCOPED_TRACE(writer_name(writer));
        const tt::Bytes &want = fixture.want[int(writer)];
        {
            SCOPED_TRACE("fifo with a reader");
            tt::TempDir dir;
            const std::string fifo = dir.file("p.bmp");
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            // O_NONBLOCK lets the open return although no writer exists yet; a plain open would
            // wait for one. The flag is cleared next, so that the reader's calls wait for data.
            const int read_end = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(read_end, 0);
            ::fcntl(read_end, F_SETFL, 0);
            // A writer of our own, so that the reader sees the end only when it closes.
            const int hold = ::open(fifo.c_str(), O_WRONLY);
            // Started after `hold` is open. With no writer at all the first read would return 0
            // and the thread would end before the picture arrives.
            Drain drain(read_end);
            EXPECT_EQ(write_picture(writer, fixture.input, fifo), PicStatus::ok);
            ::close(hold);
            EXPECT_TRUE(drain.finish() == want);
            EXPECT_TRUE(fs::is_fifo(fifo));
            EXPECT_EQ(listing(dir.path), std::set<std::string>{"p.bmp"});
        }
        {
            SCOPED_TRACE("fifo without a reader fails at once");
            tt::TempDir dir;
            const std::string fifo = dir.file("p.bmp");
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            ::alarm(30); // a write that waits for a reader ends the run instead of hanging it
            EXPECT_EQ(write_picture(writer, fixture.input, fifo), PicStatus::create_failed);
            ::alarm(0);
            EXPECT_TRUE(fs::is_fifo(fifo));
            EXPECT_EQ(listing(dir.path), std::set<std::string>{"p.bmp"});
        }
        {
            SCOPED_TRACE("/proc/self/fd/N of a pipe");
            int ends[2];
            ASSERT_EQ(::pipe(ends), 0);
            // The writer opens the pipe again through its /proc name. The test's own write end
            // keeps the pipe open until it is closed below, and that close is what ends the
            // reader.
            Drain drain(ends[0]);
            const std::string name = "/proc/self/fd/" + std::to_string(ends[1]);
            EXPECT_EQ(write_picture(writer, fixture.input, name), PicStatus::ok);
            ::close(ends[1]);
            EXPECT_TRUE(drain.finish() == want);
        }
        // The second size is longer than the new picture, so a write without truncation would
        // leave old bytes at the end and the comparison below would fail.
        for (const size_t held : {size_t{0}, want.size() + 4000}) {
            SCOPED_TRACE("/proc/self/fd/N of a file holding " + std::to_string(held) + " bytes");
            tt::TempDir dir;
            const std::string file = dir.file("f.bmp");
            {
                std::FILE *f = std::fopen(file.c_str(), "wb");
                ASSERT_NE(f, nullptr);
                for (size_t i = 0; i < held; ++i)
                    std::fputc('x', f);
                std::fclose(f);
            }
            const int fd = ::open(file.c_str(), O_RDWR);
            ASSERT_GE(fd, 0);
            const std::string name = "/proc/self/fd/" + std::to_string(fd);
            EXPECT_EQ(write_picture(writer, fixture.input, name), PicStatus::ok);
            ::close(fd);
            EXPECT_TRUE(tt::read_file(file) == want);
            EXPECT_EQ(listing(dir.path), std::set<std::string>{"f.bmp"});
        }
        {
            SCOPED_TRACE("link to a character device");
            tt::TempDir dir;
            // The null device made in the folder where allowed, else the system's own.
            std::string device = dir.file("null");
            // Making a device node normally needs root. A writer that wrongly renamed a file over
            // its target would, as root, destroy the system's null device, so a private node is
            // tried first.
            if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) device = "/dev/null";
            fs::create_symlink(device, dir.path / "out.bmp");
            const std::set<std::string> before = listing(dir.path);
            EXPECT_EQ(write_picture(writer, fixture.input, dir.file("out.bmp")), PicStatus::ok);
            EXPECT_TRUE(fs::is_symlink(dir.path / "out.bmp"));
            // The device must still be a device afterwards, and not a regular file put in its
            // place.
            EXPECT_TRUE(fs::is_character_file(device));
            EXPECT_EQ(listing(dir.path), before);
        }
    }
}

// Opening a fifo that has no writer would normally wait, so the kind of file has to be known
// before the reading starts. Four entry points are tried with both inputs.
TEST(Output, InputsThatAreNotFilesAreRefusedAtOnce) {
    tt::TempDir dir;
    const std::string fifo = dir.file("p.bmp");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir.path / "folder.bmp");
    for (const std::string &input : {fifo, dir.file("folder.bmp")}) {
        SCOPED_TRACE(input);
        tt::Pic pic;
        EXPECT_EQ(Pic_Read(input.c_str(), pic.get(), 0, 0), 0);
        // Read straight after the call it belongs to, since later calls record their own status.
        EXPECT_EQ(pic_last_status(), PicStatus::not_regular_file);
        EXPECT_EQ(checkbmp(input.c_str(), pic.get()), 0);
        EXPECT_EQ(pic_last_status(), PicStatus::not_regular_file);
        const std::string out = dir.file("out.bmp");
        EXPECT_EQ(anytobmps(input.c_str(), out.c_str(), pic.get(), 0, 0), 0);
        bmprocess(input.c_str(), out.c_str(), pic.get(), 106);
        EXPECT_EQ(pic_last_status(), PicStatus::not_regular_file);
        // A refused input must not create the output, neither through anytobmps nor through
        // bmprocess.
        EXPECT_FALSE(fs::exists(out));
    }
}

// A process killed in the middle of a write leaves nothing behind where the
// system can make files that have no name until they are complete.
TEST(Output, KilledWriterLeavesNothing) {
    tt::TempDir dir;
#if defined(O_TMPFILE)
    // The flag being defined is not enough: the file system under the folder must support it too,
    // so one such file is opened and closed first.
    const int probe = ::open(dir.path.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (probe < 0) GTEST_SKIP() << "no unnamed temporary files here: " << std::strerror(errno);
    ::close(probe);
#else
    GTEST_SKIP() << "no unnamed temporary files on this system";
#endif
    const std::string target = dir.file("out.bmp");
    tt::write_file(target, old_bytes);
    const pid_t child = ::fork();
    if (child == 0) {
        PicOutput out;
        // The flush hands the two bytes to the system, so the kill hits a write that has really
        // begun. SIGKILL cannot be caught, so no cleanup code runs in the child.
        if (pic_output_open(&out, target.c_str()).ok() && pic_fwrite("BM", 1, 2, out.stream) == 2)
            std::fflush(out.stream);
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int wait_status = 0;
    ::waitpid(child, &wait_status, 0);
    // Makes sure that the child died from the signal; had it ended earlier, the checks below would
    // prove nothing.
    EXPECT_TRUE(WIFSIGNALED(wait_status));
    EXPECT_EQ(listing(dir.path), std::set<std::string>{"out.bmp"});
    EXPECT_TRUE(tt::read_file(target) == old_bytes);
}

// The writer on a full file system: the existing file keeps its bytes and
// nothing is left behind.
TEST(Output, FullDisk) {
    tt::TempDir dir;
    const fs::path mount = dir.path / "small";
    fs::create_directory(mount);
    // A small file system of its own can be filled without disturbing the rest of the machine.
    // Mounting needs privileges, so the test is skipped where it fails.
    if (::mount("tivra-test", mount.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "a 1 MiB tmpfs could not be mounted (needs root): " << std::strerror(errno);
    const std::string target = (mount / "keep.bmp").string();
    tt::write_file(target, old_bytes);
    const std::set<std::string> before = listing(mount);
    // A 600x600 picture needs 600 * 1800 = 1,080,000 pixel bytes, more than the 1,048,576 of the
    // mount. A 100x100 one needs about 30,000, and the filler leaves at most 8,192. The order
    // matters, as the filler stays once written.
    for (int width : {600, 100}) {
        // 600x600 does not fit at all; 100x100 fits until a filler takes the room.
        if (width == 100) {
            tt::write_file((mount / "filler").string(), tt::Bytes(1024 * 1024 - 8192, 1));
        }
        SCOPED_TRACE(width);
        tt::Pic pic;
        tt::make_picture(pic.get(), width, width, 24);
        EXPECT_EQ(bmp_save(target.c_str(), pic.get()), PicStatus::write_failed);
        EXPECT_TRUE(tt::read_file(target) == old_bytes);
        std::set<std::string> after = listing(mount);
        // `before` was listed without the filler. In the first round there is none, and erasing an
        // absent name does nothing.
        after.erase("filler");
        EXPECT_EQ(after, before);
    }
    ::umount(mount.c_str());
}

// A file replaced by a new one keeps its extended attributes and its access
// control list, where the file system keeps them.
TEST(Output, ReplacedFileKeepsExtendedAttributes) {
    tt::TempDir dir;
    const std::string target = dir.file("keep.bmp");
    tt::write_file(target, old_bytes);
    // Six bytes, without a terminating zero. File systems without user attributes skip the test.
    if (::setxattr(target.c_str(), "user.origin", "camera", 6, 0) != 0)
        GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    // An access list naming user 65534, in the system's stored form:
    // version 2, then (tag, permissions, id) entries.
    const uint32_t acl[] = {2,          0x00060001, 0xffffffff, 0x00040002, 65534,     0x00040004,
                            0xffffffff, 0x00060010, 0xffffffff, 0x00040020, 0xffffffff};
    // Access lists may be missing even where user attributes work, in which case just the
    // attribute is checked. The version word and five entries of 8 bytes make 44 bytes.
    const bool with_acl =
        ::setxattr(target.c_str(), "system.posix_acl_access", acl, sizeof acl, 0) == 0;
    tt::Pic pic;
    tt::make_picture(pic.get(), 5, 3, 24);
    ASSERT_EQ(bmp_save(target.c_str(), pic.get()), PicStatus::ok);
    // The zero fill supplies the terminator for the string comparison, since the stored value has
    // none.
    char value[64] = {};
    EXPECT_EQ(::getxattr(target.c_str(), "user.origin", value, sizeof value), 6);
    EXPECT_STREQ(value, "camera");
    if (with_acl) {
        // 64 bytes leave room beyond the 44 stored, so a list that gained an entry shows as a
        // wrong length.
        uint32_t have[16] = {};
        EXPECT_EQ(::getxattr(target.c_str(), "system.posix_acl_access", have, sizeof have),
                  ssize_t(sizeof acl));
        EXPECT_EQ(std::memcmp(have, acl, sizeof acl), 0);
    }
}

// A 24-bit picture `width` pixels wide with as many rows as fit in
// `bytes` of BMP file.
void make_picture_of(PicRecord *pic, int width, size_t bytes) {
    // BMP rows are padded to 4 bytes: a width of 5 gives 15 and so 16, a width of 1000 gives
    // exactly 3000. The row count is rounded down, so the file does not exceed `bytes`, which must
    // be at least 54 or the subtraction wraps.
    const size_t row = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    tt::make_picture(pic, width, static_cast<int>((bytes - 54) / row), 24);
}

size_t free_bytes(const fs::path &mount) { return static_cast<size_t>(fs::space(mount).available); }

// Rewriting a file that keeps its place (it has a second hard link, or its
// folder may not be added to) on a file system without room for the new
// bytes: refused before any old byte changes, nothing left behind.
TEST(Output, KeptFileOnFullDisk) {
    tt::TempDir dir;
    // User 65534 has to pass through this folder to reach the mount inside it.
    fs::permissions(dir.path, fs::perms(0755));
    const fs::path mount = dir.path / "small";
    fs::create_directory(mount);
    if (::mount("tivra-test", mount.c_str(), "tmpfs", 0, "size=4m,mode=0755") != 0)
        GTEST_SKIP() << "a 4 MiB tmpfs could not be mounted (needs root): " << std::strerror(errno);
    const tt::Bytes old(2000000, 'o');
    {
        SCOPED_TRACE("hard-linked");
        const std::string target = (mount / "keep.bmp").string();
        tt::write_file(target, old);
        fs::create_hard_link(target, mount / "link.bmp");
        // The temporary file beside it fits; the longer file does not.
        tt::Pic pic;
        // After the 2,000,000 old bytes roughly 2.19 million of the 4,194,304 are free. The
        // picture takes all but about 16 KiB of that, so one full copy fits. Growing the old file
        // by some 170,000 bytes as well does not.
        make_picture_of(pic.get(), 1000, free_bytes(mount) - 16384);
        EXPECT_EQ(bmp_save(target.c_str(), pic.get()), PicStatus::write_failed);
        // Checked right after the save, before another system call can change errno.
        EXPECT_EQ(errno, ENOSPC);
        EXPECT_TRUE(tt::read_file(target) == old);
        EXPECT_EQ(listing(mount), (std::set<std::string>{"keep.bmp", "link.bmp"}));
        // The space comes back when the last of the two names is gone, and the next part needs it.
        fs::remove(mount / "keep.bmp");
        fs::remove(mount / "link.bmp");
    }
    if (::geteuid() == 0) {
        SCOPED_TRACE("folder the writer may not add to");
        const fs::path folder = mount / "fixed";
        fs::create_directory(folder);
        const std::string target = (folder / "keep.bmp").string();
        tt::write_file(target, old);
        // 500,000 bytes stay free. The 1000x1000 picture makes a file of 3,000,054 bytes, about
        // 1,000,000 more than the old one, so the target cannot grow to hold it.
        tt::write_file((mount / "filler").string(), tt::Bytes(free_bytes(mount) - 500000, 'f'));
        // The user owns the file and may write it, while the 0555 folder, still root's, takes no
        // new names from that user.
        EXPECT_EQ(::chown(target.c_str(), 65534, 65534), 0);
        fs::permissions(folder, fs::perms(0555));
        // The spool folder is outside the small mount, so a temporary file there does not compete
        // for its space. TEMP is set before the fork, so the child inherits it.
        const fs::path spool = dir.path / "spool";
        fs::create_directory(spool);
        fs::permissions(spool, fs::perms(0777));
        ::setenv("TEMP", spool.c_str(), 1);
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
            tt::Pic pic;
            tt::make_picture(pic.get(), 1000, 1000, 24);
            // errno has to be looked at before anything else runs. Exit code 0 stands for the
            // expected failure; another outcome is reported as 1 plus its status.
            const PicResult saved = bmp_save(target.c_str(), pic.get());
            ::_exit(saved == PicStatus::write_failed && errno == ENOSPC ? 0
                                                                        : 1 + int(saved.status));
        }
        int wait_status = 0;
        ::waitpid(child, &wait_status, 0);
        ::unsetenv("TEMP");
        EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0)
            << "exit " << WEXITSTATUS(wait_status);
        EXPECT_TRUE(tt::read_file(target) == old);
        EXPECT_TRUE(fs::is_empty(spool));
        fs::permissions(folder, fs::perms(0755));
    }
    ::umount(mount.c_str());
}

// These are shared by the copy hook, the signal handler and the test, and atomic because the
// handler may run on another thread. Blocks count from 0, so -1 in block_to_signal or
// fail_at_block matches no block and switches that action off.
std::atomic<int> blocks_copied{0};
std::atomic<int> block_to_signal{-1};
std::atomic<int> signal_seen_at{-1};
std::atomic<int> fail_at_block{-1};
// The thread count_block signals. The test sets it before each save starts, while no copy is
// running.
pthread_t signal_thread;

// When pic_defer_interrupt takes the signal, the handler returns without a record. The count is
// stored when a signal is let through, which shows how far the copy had come by then.
extern "C" void note_signal(int sig) {
    if (pic_defer_interrupt(sig)) return;
    signal_seen_at.store(blocks_copied.load());
}

// fetch_add returns the old value, so `block` is the number of this block while blocks_copied
// already includes it. A false result makes the copy fail at that block.
bool count_block(uint64_t, uint64_t) {
    const int block = blocks_copied.fetch_add(1);
    if (block == block_to_signal.load()) ::pthread_kill(signal_thread, SIGTERM);
    return block != fail_at_block.load();
}

// A signal while a hard-linked file is rewritten, sent at every tenth of
// the copy to the writing thread or to another whose handler defers it,
// arrives once the whole new file is in place.
TEST(Output, KeptFileRewrittenWholeUnderSignals) {
    tt::TempDir dir;
    const std::string target = dir.file("keep.bmp");
    const std::string plain = dir.file("plain.bmp");
    tt::Pic pic;
    tt::make_picture(pic.get(), 1000, 1000, 24);
    ASSERT_EQ(bmp_save(plain.c_str(), pic.get()), PicStatus::ok);
    const tt::Bytes want = tt::read_file(plain);
    // Rounded up to whole blocks of 65536 bytes: the file has 3,000,054 bytes, which gives 46.
    const int blocks = static_cast<int>((want.size() + 65535) / 65536);

    struct sigaction ours {
    }, before{};
    // The flags stay 0, so without SA_RESTART an interrupted system call may return early with
    // EINTR, and the writer has to cope with that.
    ours.sa_handler = note_signal;
    sigemptyset(&ours.sa_mask);
    ::sigaction(SIGTERM, &ours, &before);
    // From here to the end the checks are EXPECT: an ASSERT would return with the hook and the
    // signal handler still installed for later tests.
    platform_on_copy_block(count_block);
    for (const bool other_thread : {false, true}) {
        for (int tenth = 0; tenth < 10; ++tenth) {
            SCOPED_TRACE(std::string(other_thread ? "other thread" : "writing thread") +
                         ", tenth " + std::to_string(tenth));
            tt::write_file(target, old_bytes);
            // Removing an absent file is no error, so the first round works too. The link must go
            // before it can be made again, since create_hard_link does not overwrite.
            fs::remove(dir.file("link.bmp"));
            fs::create_hard_link(target, dir.file("link.bmp"));
            std::atomic<bool> done{false};
            std::thread other;
            signal_thread = ::pthread_self();
            if (other_thread) {
                // The wait makes sure that the thread is running before it can be signalled. It
                // also keeps `started` alive until the thread has made its one use of it.
                std::atomic<bool> started{false};
                other = std::thread([&] {
                    started = true;
                    while (!done.load())
                        std::this_thread::yield();
                });
                while (!started.load())
                    std::this_thread::yield();
                signal_thread = other.native_handle();
            }
            blocks_copied = 0;
            signal_seen_at = -1;
            // With 46 blocks the tenths fall on blocks 0, 4, 9, 13, 18, 23, 27, 32, 36 and 41. The
            // counters are reset first, as they still hold the last round's values.
            block_to_signal = blocks * tenth / 10;
            EXPECT_EQ(bmp_save(target.c_str(), pic.get()), PicStatus::ok);
            done = true;
            if (other.joinable()) other.join();
            // The handler's record must equal the full count, 46, even for a signal sent at block
            // 0: it was let through after the last block.
            EXPECT_EQ(signal_seen_at.load(), blocks);
            // Read through the other name, which shows that the shared file itself was rewritten.
            EXPECT_TRUE(tt::read_file(dir.file("link.bmp")) == want);
        }
    }
    // A write failing midway says the file was changed; failing before the
    // first byte leaves it as it was.
    block_to_signal = -1;
    for (const int block : {0, blocks / 2}) {
        SCOPED_TRACE("write failing at block " + std::to_string(block));
        tt::write_file(target, old_bytes);
        blocks_copied = 0;
        fail_at_block = block;
        // At block 0 no old byte has changed, so this is a plain write failure. At block 23 part
        // of the old content is already overwritten, and the caller must be told.
        EXPECT_EQ(bmp_save(target.c_str(), pic.get()),
                  block == 0 ? PicStatus::write_failed : PicStatus::target_damaged);
        if (block == 0) {
            EXPECT_TRUE(tt::read_file(target) == old_bytes);
        }
    }
    // The globals, the hook and the handler outlive this test, so all are put back.
    fail_at_block = -1;
    platform_on_copy_block(nullptr);
    ::sigaction(SIGTERM, &before, nullptr);
    EXPECT_EQ(listing(dir.path), (std::set<std::string>{"keep.bmp", "link.bmp", "plain.bmp"}));
}

#else

TEST(Output, WindowsTargets) {
    Fixture fixture;
    tt::TempDir dir;
    // A whole path of 259 characters, the most MAX_PATH allows.
    std::string long_path = dir.file("");
    // Fills the name so that the whole path has 259 characters: a folder part of 60 leaves room
    // for 195 letters and ".bmp". MAX_PATH is 260 and counts the terminating zero.
    long_path += std::string(259 - long_path.size() - 4, 'n') + ".bmp";
    ASSERT_EQ(long_path.size(), 259u);
    for (Writer writer : {Writer::bmp_save, Writer::bmprocess}) {
        SCOPED_TRACE(writer_name(writer));
        const tt::Bytes &want = fixture.want[int(writer)];
        EXPECT_EQ(write_picture(writer, fixture.input, long_path), PicStatus::ok);
        FILE *stream = std::fopen(long_path.c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        // One byte more than expected, so that a file that is too long gives a different size and
        // fails the comparison.
        tt::Bytes got(want.size() + 1);
        got.resize(std::fread(got.data(), 1, got.size(), stream));
        std::fclose(stream);
        EXPECT_TRUE(got == want);
        DeleteFileA(long_path.c_str());

        const std::string locked = dir.file("locked.bmp");
        tt::write_file(locked, old_bytes);
        // Windows refuses writes to a file with this attribute, and DeleteFileA refuses it too, so
        // it is cleared before the cleanup.
        ASSERT_TRUE(SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_READONLY));
        EXPECT_EQ(write_picture(writer, fixture.input, locked), PicStatus::permission_denied);
        EXPECT_TRUE(tt::read_file(locked) == old_bytes);
        SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(locked.c_str());

        const std::string hidden = dir.file("hidden.bmp");
        tt::write_file(hidden, old_bytes);
        // Creating over a hidden file fails on Windows unless the same attribute is passed, so the
        // writer has to allow for it and keep it.
        ASSERT_TRUE(SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
        EXPECT_EQ(write_picture(writer, fixture.input, hidden), PicStatus::ok);
        EXPECT_TRUE(tt::read_file(hidden) == want);
        EXPECT_NE(GetFileAttributesA(hidden.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
        SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(hidden.c_str());

        // NUL is a device name in Windows, so the picture is discarded. The folder must be empty
        // by then, which is why the files above are deleted in each round.
        EXPECT_EQ(write_picture(writer, fixture.input, "NUL"), PicStatus::ok);
        EXPECT_TRUE(fs::is_empty(dir.path)) << "nothing left behind";
    }
}

#endif

} // namespace
