// DDS and metafile codes depend on whether their support libraries can be
// found: in the library's own folder or a folder of TIVRA_LIBRARY_PATH.
#include "formats/formats.h"
#include "support/formats.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using tt::Bytes;

// Checks that support libraries are found through the listed folders alone, and that the DDS and
// metafile codes follow from it. The fixture keeps picture files and pretend libraries in separate
// temporary folders, and each test sets the search path for a scope with ft::LibraryPath. One test
// adds the libraries step by step and repeats the same table of files after each step; the others
// try odd path entries, names that are paths, and the current folder.
class SupportLibrary : public ::testing::Test {
  protected:
    tt::TempDir files;
    tt::TempDir libraries;

    void SetUp() override {
#if defined(_WIN32)
        // A skip raised in SetUp also keeps the test body from running.
        GTEST_SKIP() << "Windows finds support libraries by its own search, not TIVRA_LIBRARY_PATH";
#endif
    }

    // A size of 0 keeps the bytes as they are; any other size pads them with zeros or cuts them to
    // that length.
    std::string make(const std::string &name, Bytes bytes, size_t size = 0) {
        if (size != 0) bytes.resize(size, 0);
        const std::string path = files.file(name);
        tt::write_file(path, bytes);
        return path;
    }
    // An empty file is enough, since only its presence counts here.
    void provide(const char *library) { tt::write_file(libraries.file(library), {}); }
};

const Bytes dds_head = {'D', 'D', 'S', ' ', 124, 0, 0, 0};
const Bytes metafile_head = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0};

TEST_F(SupportLibrary, CodesWithAndWithoutTheLibraries) {
    struct Case {
        const char *label, *name;
        const Bytes *head;
        size_t size;
        int without, with_ravel, with_both;
    };
    // The three numbers are the expected codes as libraries are added. Without its library a
    // signature is ignored and the later rules decide: a metafile head in 65536 bytes gives 11 by
    // size until tivra24.dll appears, then 17. A null head stands for a file holding just 'x'.
    const Case cases[] = {
        {"DDS named a.dds", "a.dds", &dds_head, 0, 0, 13, 13},
        {"DDS named a.dat", "a.dat", &dds_head, 0, 0, 13, 13},
        {"DDS named a.gif", "a.gif", &dds_head, 0, 2, 13, 13},
        {"DDS of 65536 bytes", "a.dds", &dds_head, 65536, 11, 13, 13},
        {"plain named b.dds", "b.dds", nullptr, 0, 0, 13, 13},
        {"metafile named a.wmf", "a.wmf", &metafile_head, 0, 0, 0, 17},
        {"metafile named a.dat", "a.dat", &metafile_head, 0, 0, 0, 17},
        {"metafile named a.gif", "a.gif", &metafile_head, 0, 2, 2, 17},
        {"metafile of 65536 bytes", "a.emf", &metafile_head, 65536, 11, 11, 17},
        {"plain named b.wmf", "b.wmf", nullptr, 0, 0, 0, 17},
        {"plain named b.EMF", "b.EMF", nullptr, 0, 0, 0, 17},
    };
    // The member pointer picks the column of expected codes, so each stage runs the same rows.
    auto run = [&](const char *stage, int Case::*want) {
        for (const Case &c : cases) {
            const std::string path = make(c.name, c.head ? *c.head : Bytes{'x'}, c.size);
            EXPECT_EQ(Pic_Valid(path.c_str()), c.*want) << stage << ": " << c.label;
            std::filesystem::remove(path);
        }
    };
    // Stays in force through all three stages while files are added to the folder. An answer
    // remembered from an earlier stage would fail the later ones.
    ft::LibraryPath path(libraries.path.string());
    run("no library", &Case::without);
    EXPECT_EQ(Pic_ExtValid(".dds"), 0);
    EXPECT_EQ(Pic_ExtValid(".wmf"), 0);
    EXPECT_EQ(lib_present("ravel.dll"), 0);

    provide("ravel.dll");
    run("ravel.dll present", &Case::with_ravel);
    EXPECT_EQ(Pic_ExtValid(".DDS"), 13);
    EXPECT_EQ(Pic_ExtValid(".emf"), 0);
    EXPECT_EQ(lib_present("ravel.dll"), 1);

    provide("tivra24.dll");
    run("both present", &Case::with_both);
    EXPECT_EQ(Pic_ExtValid(".wmf"), 17);
    EXPECT_EQ(Pic_ExtValid(".emf"), 17);
}

TEST_F(SupportLibrary, SearchesOnlyTheListedFolders) {
    provide("ravel.dll");
    // Several folders, the library in the last one.
    tt::TempDir empty;
    {
        // The three colons in a row leave two empty entries, which must not stop the search, and
        // the last folder ends in a slash.
        ft::LibraryPath path(empty.path.string() + ":" + "::" + libraries.path.string() + "/");
        EXPECT_EQ(lib_present("ravel.dll"), 1);
    }
    {
        ft::LibraryPath path(std::nullopt);
        EXPECT_EQ(lib_present("ravel.dll"), 0);
    }
    {
        ft::LibraryPath path(empty.path.string());
        EXPECT_EQ(lib_present("ravel.dll"), 0);
        // A folder is not a library.
        std::filesystem::create_directory(empty.path / "tivra24.dll");
        EXPECT_EQ(lib_present("tivra24.dll"), 0);
    }
    {
        // Names are plain file names, never paths.
        ft::LibraryPath path(files.path.string());
        // With both temporary folders under one parent, joining this name to the listed folder
        // would reach the real ravel.dll. It must still be refused because it contains a path.
        EXPECT_EQ(lib_present(("../" + libraries.path.filename().string() + "/ravel.dll").c_str()),
                  0);
        EXPECT_EQ(lib_present(""), 0);
    }
}

#if !defined(_WIN32)
TEST_F(SupportLibrary, NeverSearchesTheCurrentFolder) {
    provide("ravel.dll");
    // The current folder belongs to the whole process, so it is put back before the results are
    // checked.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(libraries.path);
    int plain, relative, dot;
    {
        ft::LibraryPath path(std::nullopt);
        plain = lib_present("ravel.dll");
    }
    {
        ft::LibraryPath path(".");
        dot = lib_present("ravel.dll");
    }
    {
        // From inside the libraries folder this entry leads back to that same folder, so it would
        // find the library if relative entries were followed.
        ft::LibraryPath path("..//" + libraries.path.filename().string());
        relative = lib_present("ravel.dll");
    }
    std::filesystem::current_path(before);
    EXPECT_EQ(plain, 0);
    EXPECT_EQ(dot, 0);
    EXPECT_EQ(relative, 0);
}
#endif

} // namespace
