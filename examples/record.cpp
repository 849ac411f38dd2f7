// record: a small C++ owner of a PicRecord, and of the blocks the LoadAs
// functions return, so that nothing is freed twice or forgotten.
//
//   record IN OUT
//
// Reads IN, turns it a quarter turn, writes it as a BMP named OUT with the
// extension .bmp and reports the size of the packed DIB of what it wrote.
#include <tivra1.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

namespace {

// A picture held in a record. The record's pixel buffer is the C runtime's,
// freed with free(); the record itself is zeroed before its first use.
class Picture {
  public:
    Picture() = default;
    ~Picture() { clear(); }
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;
    Picture(Picture &&other) noexcept : record_(other.record_) { other.record_.pixels = nullptr; }
    Picture &operator=(Picture &&other) noexcept {
        if (this != &other) {
            clear();
            record_ = other.record_;
            other.record_.pixels = nullptr;
        }
        return *this;
    }

    // Reads a BMP file, dropping any picture held before.
    bool read(const std::string &name) {
        clear();
        return Pic_Read(name.c_str(), &record_, 0, 0) != 0;
    }
    // Writes the picture as a BMP. Pic_Write gives the name the ".bmp"
    // extension in place; `name` comes back as the name written.
    bool write(std::string &name) {
        std::string buffer = name;
        buffer.append(8, '\0'); // room for the extension Pic_Write puts on
        const bool written = Pic_Write(buffer.data(), &record_, 1, 0) != 0;
        name = buffer.c_str();
        return written;
    }
    void clear() {
        std::free(record_.pixels);
        record_.pixels = nullptr;
    }
    bool empty() const { return record_.pixels == nullptr; }
    PicRecord *get() { return &record_; }
    const PicRecord &operator*() const { return record_; }

  private:
    PicRecord record_{};
};

// A block from LoadAsDIB, LoadAsDIB2 or LoadAsBitmap.
struct BlockFree {
    void operator()(void *block) const { FreeBitmapMemory(block); }
};
using Block = std::unique_ptr<void, BlockFree>;

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: record IN OUT\n");
        return 2;
    }
    Picture picture;
    if (!picture.read(argv[1])) {
        std::fprintf(stderr, "record: %s: not a readable BMP\n", argv[1]);
        return 1;
    }
    Pic_Rotate(picture.get());
    Picture kept = std::move(picture); // the buffer moves; nothing is copied
    std::string out = argv[2];
    if (!kept.write(out)) {
        std::fprintf(stderr, "record: %s could not be written\n", out.c_str());
        return 1;
    }
    std::printf("%s: %d x %d, %d bits\n", out.c_str(), (*kept).width, (*kept).height, (*kept).bits);

    PicRecord work{}; // LoadAsDIB releases the record it is given
    Block dib(LoadAsDIB(out.c_str(), &work));
    if (!dib) {
        std::fprintf(stderr, "record: %s: no DIB\n", out.c_str());
        return 1;
    }
    std::printf("packed DIB of %s: %d x %d, %d colours\n", out.c_str(), work.width, work.height,
                work.colours);
    return 0;
}
