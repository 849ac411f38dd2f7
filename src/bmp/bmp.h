// BMP codec: reader, DXT block decoding, writer.
#pragma once

#include "core/alloc.h"
#include "core/status.h"
#include "tivra1.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// What a read returns: ok or the reason it refused, and for run-length
// data that ends before the picture does (which still reads, the rest at
// index 0) where the codes had got to: the stored row (0: the first one the
// file stores) and the pixels of it they had reached. short_row is -1 when
// the data was whole or is not run-length coded.
struct [[nodiscard]] BmpReadResult : PicResult {
    int64_t short_row = -1;
    int64_t short_pixel = 0;

    BmpReadResult() = default;
    BmpReadResult(PicResult result) : PicResult(result) {}      // NOLINT: implicit
    BmpReadResult(PicStatus s, long d = 0) : PicResult(s, d) {} // NOLINT: implicit
    bool ended_early() const { return short_row >= 0; }
};

// Reads a BMP from `stream` (or the record's in_file when null) into the
// record. Success: pixels set. On refusal pixels stays null and the
// reason is returned.
BmpReadResult bmp_read(FILE *stream, PicRecord *pic);
// Opens `name`, sets variant 0, reads, closes. ok when the record holds a picture.
BmpReadResult bmp_load(const char *name, PicRecord *pic);

// The sources after whose reading `variant` holds a code, and the code.
struct BmpVariantSource {
    int variant;
    const char *source;
};
int bmp_variant_source_count();
const BmpVariantSource &bmp_variant_source(int index);

// Writes the record as an uncompressed BMP to `stream` (or out_file when
// null). Refuses a record it cannot write; out_of_memory when the work area
// could not be allocated, write_failed when a write failed.
PicResult bmp_write(FILE *stream, PicRecord *pic);
// Creates `name` and writes the record; ok only when the whole file was
// written. A failed save leaves no partial file and keeps an existing one.
PicResult bmp_save(const char *name, PicRecord *pic);

// Rows of a picture made while it is written, for file-to-file work that
// need not hold its result whole. `rows` is asked for picture rows
// [first, first + count) (row 0 at the top), the bottom ones first, and
// gives where row `first` starts and the distance between rows; it may
// build them in `area` (count rows of the picture's in-memory row size,
// given when `needs_area`) and give that. When they cannot be made it
// returns why, and the write fails with that reason. The record passed with it gives
// the size, depth and palette; its `pixels` are not read.
struct BmpRows {
    const unsigned char *base;
    int64_t stride;
};
struct BmpRowSource {
    void *context;
    PicResult (*rows)(void *context, int64_t first, int64_t count, unsigned char *area,
                      BmpRows *rows);
    bool needs_area;
    // Rows asked for at once where the budget allows; 0: the writer's choice.
    int64_t batch_rows = 0;
    // 24-bit rows come as B, G, R bytes, as the file stores them.
    bool stored_form = false;
    // The rows take work to make: where the call may use threads, each
    // batch is written while the next one is made. (Rows merely copied gain
    // nothing from it: the two copies only contend.)
    bool made_behind = false;
    // Rows come whole as the file stores them (24-bit ones as B, G, R
    // bytes), each stored row's bytes with its padding zero: a batch whose
    // rows lie one after another in the file's order is written from where
    // it lies, unless it is written behind.
    bool stored_padded = false;
};
// Writes the record's first `entries` palette entries as a BMP or DIB stores
// them (B, G, R, 0 each) to `out`; returns the bytes written.
size_t bmp_put_palette(const PicRecord *pic, int entries, unsigned char *out);

// As bmp_save, with the rows taken from `source`.
PicResult bmp_save_rows(const char *name, PicRecord *pic, const BmpRowSource &source);

// How a 16- or 32-bit pixel's channels are taken out: for each of R, G, B
// the mask and the right shift that puts the mask's top bit at bit 7 (a
// negative shift moves left). Channels wider than 8 bits keep their top 8.
struct BmpChannels {
    uint32_t mask[3];
    int shift[3];
};

// The rows of an uncompressed BMP read as a writer asks for them, for
// copies that need not hold the picture.
struct BmpRowReader {
    FILE *stream = nullptr;
    int width = 0;
    int64_t height = 0;
    int64_t row = 0;         // bytes of a picture row in memory
    int64_t stored_row = 0;  // bytes of a stored row, padding included
    int64_t stage_rows = 0;  // the most rows one call reads
    int64_t whole_bytes = 0; // what reading the picture whole would hold
    int64_t data_offset = 0;
    bool top_down = false;
    bool empty = false; // the data cannot be reached: every row reads as zero
    int kind = 0;       // how a stored row becomes a picture row
    BmpChannels channels{};
    PicBuffer stage;
};
// Reads the headers from `stream` into the record as bmp_read does (size,
// depth, palette, description, variant) but not the pixels, which stay
// null, and readies `reader` for them. False, and the record as it was,
// for pictures read whole: compressed ones, a read bmp_read would refuse,
// and any whose picture the call's budget would not leave room beside
// (a limit then refuses the same reads either way).
bool bmp_open_rows(FILE *stream, PicRecord *pic, BmpRowReader *reader);
// Picture rows [first, first + count) into `area`, at most stage_rows at a
// time; rows the file lacks read as zero, as bmp_read reads them.
// bad_argument for a range the reader does not give.
PicResult bmp_read_rows(BmpRowReader *reader, int64_t first, int64_t count, unsigned char *area,
                        BmpRows *rows);
// True when the file stores the picture's rows in their memory form but for
// the byte order of 24-bit pixels (B, G, R) and row padding: 8- and 24-bit
// rows without masks to apply.
bool bmp_rows_stored_as_read(const BmpRowReader *reader);
// For readers bmp_rows_stored_as_read takes: picture rows [first, first +
// count) as the file stores them (at most stage_rows), each stored_row bytes
// with its padding set to zero, rows the file lacks as zero. The stride is
// negative for files stored bottom row first; the rows stay valid until the
// reader's next call. bad_argument for a range or a reader it does not take.
PicResult bmp_read_stored_rows(BmpRowReader *reader, int64_t first, int64_t count, BmpRows *rows);
// Reads every stored row into `stored` as the file has them, rows the file
// lacks as zero, and gives where picture row 0 starts and the distance to
// the next (negative for files stored bottom row first). For readers
// bmp_rows_stored_as_read takes.
PicResult bmp_read_stored(BmpRowReader *reader, PicBuffer *stored, const unsigned char **top,
                          ptrdiff_t *stride);