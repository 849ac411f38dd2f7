// Fault injection over the exports: for one representative call of each,
// fail the n-th allocation for every n until the call makes no more
// allocations, then the n-th write likewise. After every call the export
// must give its failure result or its whole success, leave the record as
// its contract says, leak nothing (checked under LeakSanitizer), and leave
// no partial or temporary file behind.
#include "support/robust.h"

#include "bmp/bmp.h"
#include "core/alloc.h"
#include "core/fileio.h"
#include "core/record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using rt::Bytes;

// What an export left behind, compared against a run without faults.
struct Outcome {
    // In-memory cases never set this and judge doesn't read it for them; they are judged by the
    // record alone.
    long result = 0;                 // int result; for pointers: 1 when the expected one/non-null
    // The read and keep_record cases look at the pixels only, not at the streams. For keep_record
    // the sense turns round: true means the picture was lost, and judge fails it.
    bool owns_nothing = true;        // pixels, in_file and out_file all null
    // Reader cases fill this too, just before they release the picture.
    tt::Snapshot record;             // the record afterwards (in-memory operations)
    std::optional<Bytes> output;     // the output file, when one exists
    Bytes block;                     // a global-memory block, copied
    std::vector<std::string> strays; // files that should not be there
};

// How the outcome of a call under fault is judged.
enum class Kind {
    file_to_file, // always writes the picture it has, or nothing
    write_file,   // result 1 exactly when a complete output exists
    keep_record,  // Pic_Write: as write_file, and the record keeps a picture
    read,         // Pic_Read and friends: result 1 exactly with the reference picture
    block,        // LoadAs*: null, or the reference block
    in_memory,    // the reference result, or the record exactly as before
    plain,        // no allocation or write expected to matter: the reference result
};

// Everything a case needs, kept for the whole sweep. The input paths are set once in SetUp, while
// old_output, pic and target are put back to a known state by run_once before every call.
struct Context {
    rt::Folders folders;
    // old_output equals out when run_once put an earlier file there and is empty otherwise; judge
    // only asks whether it is empty.
    std::string in24, in8, in4, palette8, overlay24, out, old_output;
    tt::Pic pic;
    // Taken by made_picture before the fault is armed, so judge can tell an untouched record from
    // a changed one.
    tt::Snapshot before;
    // Room for 63 characters and the terminator; snprintf cuts a longer path, so out has to stay
    // short.
    char target[64] = {};
};

// One row of the sweep. The call fills in only the fields its kind is judged by; run_once adds
// output and strays for every kind.
struct FaultCase {
    const char *name;
    Kind kind;
    std::function<void(Context &)> prepare; // runs before the fault is armed
    std::function<void(Context &, Outcome &)> call;
};

// ---- cases -----------------------------------------------------------------

void made_picture(Context &c, int bits) {
    // This runs from prepare, before run_once reads the counters, so allocations made here don't
    // shift n. The snapshot has to follow the making of the picture, or an unchanged record would
    // look changed.
    tt::make_picture(c.pic.get(), 11, 7, bits);
    c.before = tt::snapshot(c.pic.get());
}

// Success is judged by identity: null or any other record gives 0. Both records are checked for
// ownership whichever one is returned, since a two-picture export may leave something in either.
void finish_file_call(Context &c, Outcome &o, const PicRecord *result, const PicRecord *want) {
    o.result = result == want ? 1 : 0;
    o.owns_nothing = rt::owns_nothing(c.pic.get()) && rt::owns_nothing(&aux_pic);
}

// The result is stored as it came, so that judge can reject a value other than 0 or 1.
void finish_int_call(Context &c, Outcome &o, int result) {
    o.result = result;
    o.owns_nothing = rt::owns_nothing(c.pic.get());
}

// Builds the table that the sweep walks. Each helper below wraps a short body, which makes just
// the export call, in the bookkeeping its kind needs. Adding an export means picking the helper
// whose contract it keeps.
std::vector<FaultCase> fault_cases() {
    using C = Context;
    using O = Outcome;
    // For cases that start from the released record, with nothing to make first.
    auto none = [](C &) {};
    std::vector<FaultCase> cases;
    auto one = [&](const char *name, auto body) {
        // The body is captured by value because the stored function runs long after this helper
        // has returned.
        cases.push_back({name, Kind::file_to_file, none,
                         [body](C &c, O &o) { finish_file_call(c, o, body(c), c.pic.get()); }});
    };
    auto two = [&](const char *name, auto body) {
        // These exports hand back the address of aux_pic, not the caller's record, so that is the
        // pointer expected here.
        cases.push_back({name, Kind::file_to_file, none,
                         [body](C &c, O &o) { finish_file_call(c, o, body(c), &aux_pic); }});
    };
    // bmprocess over codes that reach each kind of operation.
    static const struct {
        const char *name;
        int code;
        // Chooses the 8-bit input when true and the 24-bit one when false.
        bool palette_input;
    } codes[] = {
        {"bmprocess 0 rotate", 0, true},          {"bmprocess 1 rgb24", 1, true},
        {"bmprocess 2 dither", 2, false},         {"bmprocess 102 quantise", 102, false},
        {"bmprocess 104 mono", 104, false},       {"bmprocess 106 flip", 106, false},
        {"bmprocess 108 blank grey", 108, false}, {"bmprocess 201 effect 13 x3", 201, false},
        {"bmprocess 14 effect 10", 14, false},    {"bmprocess 27 effect 23", 27, false},
    };
    for (const auto &row : codes) {
        // Plain copies for the lambda to capture, since it runs only after this loop is over.
        const int code = row.code;
        const bool palette_input = row.palette_input;
        one(row.name, [code, palette_input](C &c) {
            return bmprocess((palette_input ? c.in8 : c.in24).c_str(), c.out.c_str(), c.pic.get(),
                             code);
        });
    }
    one("bmpprocess", [](C &c) {
        return bmpprocess(c.in24.c_str(), c.out.c_str(), c.pic.get(), 10, -20, 30, 5, 40);
    });
    one("bmpresize enlarge",
        [](C &c) { return bmpresize(c.in8.c_str(), c.out.c_str(), c.pic.get(), 17, 12); });
    one("bmpresize reduce",
        [](C &c) { return bmpresize(c.in24.c_str(), c.out.c_str(), c.pic.get(), 5, 3); });
    one("bmprotate",
        [](C &c) { return bmprotate(c.in24.c_str(), c.out.c_str(), c.pic.get(), 30); });
    one("bmpcrop",
        [](C &c) { return bmpcrop(c.in4.c_str(), c.out.c_str(), c.pic.get(), 1, 1, 5, 4); });
    one("bmpsharpen",
        [](C &c) { return bmpsharpen(c.in24.c_str(), c.out.c_str(), c.pic.get(), 0.7); });
    two("bmpremap", [](C &c) {
        return bmpremap(c.in24.c_str(), c.out.c_str(), c.pic.get(), c.palette8.c_str());
    });
    two("bmpinsert", [](C &c) {
        return bmpinsert(c.in8.c_str(), c.out.c_str(), c.pic.get(), c.overlay24.c_str(), 2, 3);
    });
    two("bmpmerge", [](C &c) {
        return bmpmerge(c.in4.c_str(), c.out.c_str(), c.pic.get(), c.overlay24.c_str());
    });

    auto writer = [&](const char *name, Kind kind, auto body) {
        // The reference run must leave a complete output for write_file cases, so an export that
        // may decline to write belongs under another kind.
        cases.push_back({name, kind, none, [body](C &c, O &o) { finish_int_call(c, o, body(c)); }});
    };
    writer("bmptoanys", Kind::write_file, [](C &c) {
        // The export gets a writable buffer, filled afresh for each call, so nothing done to the
        // name can reach c.out, which run_once still needs to find the output.
        std::snprintf(c.target, sizeof c.target, "%s", c.out.c_str());
        return bmptoanys(c.in8.c_str(), c.target, c.pic.get(), 1, 0);
    });
    writer("Pic_Convert", Kind::write_file, [](C &c) {
        std::snprintf(c.target, sizeof c.target, "%s", c.out.c_str());
        return Pic_Convert(c.in24.c_str(), c.target, c.pic.get(), 0, 0, 1, 0);
    });
    writer("anyto256", Kind::write_file,
           [](C &c) { return anyto256(c.in24.c_str(), c.out.c_str(), c.pic.get(), 0, 0); });
    writer("anytogrey", Kind::write_file,
           [](C &c) { return anytogrey(c.in24.c_str(), c.out.c_str(), c.pic.get(), 0, 0); });
    writer("anytobmps", Kind::write_file,
           [](C &c) { return anytobmps(c.in4.c_str(), c.out.c_str(), c.pic.get(), 0, 0); });
    writer("anytoalpha", Kind::write_file,
           [](C &c) { return anytoalpha(c.in8.c_str(), c.out.c_str(), c.pic.get()); });

    // Pic_Write keeps the record's picture whatever happens.
    auto keep = [&](const char *name, int bits, int code) {
        // The picture is made in prepare, so n counts only what Pic_Write itself allocates.
        cases.push_back({name, Kind::keep_record, [bits](C &c) { made_picture(c, bits); },
                         [code](C &c, O &o) {
                             std::snprintf(c.target, sizeof c.target, "%s", c.out.c_str());
                             o.result = Pic_Write(c.target, c.pic.get(), code, 0);
                             o.owns_nothing = c.pic->pixels == nullptr;
                         }});
    };
    keep("Pic_Write 1 (bmp) 8-bit", 8, 1);
    keep("Pic_Write 1 (bmp) 24-bit", 24, 1);
    // The codes marked as not written pass with result 0 and no output file, because the sweep
    // demands a reference output only from write_file and file_to_file cases.
    keep("Pic_Write 10 (quantise, not written)", 24, 10);
    keep("Pic_Write 7 (grey and mono, not written)", 8, 7);
    keep("Pic_Write 23 (rgb24, not written)", 4, 23);

    auto reader = [&](const char *name, auto body) {
        cases.push_back({name, Kind::read, none, [body](C &c, O &o) {
                             o.result = body(c);
                             o.owns_nothing = c.pic->pixels == nullptr;
                             // The snapshot must come before pic_release, as judge compares its
                             // pixels with those of the reference run.
                             o.record = tt::snapshot(c.pic.get());
                             pic_release(c.pic.get());
                         }});
    };
    reader("Pic_Read", [](C &c) { return Pic_Read(c.in24.c_str(), c.pic.get(), 0, 0); });
    reader("Pic_Read_Alpha", [](C &c) { return Pic_Read_Alpha(c.in4.c_str(), c.pic.get()); });
    reader("checkbmp", [](C &c) { return checkbmp(c.in8.c_str(), c.pic.get()); });

    auto block = [&](const char *name, auto body) {
        cases.push_back({name, Kind::block, none, [body](C &c, O &o) {
                             void *b = body(c);
                             o.result = b != nullptr;
                             // Ownership is read whether or not a block came back: the record must
                             // be empty after success and after failure.
                             o.owns_nothing = rt::owns_nothing(c.pic.get());
                             // The bytes are copied while the block is still alive; judge sees
                             // them only after it has been freed.
                             if (b != nullptr) o.block = rt::block_bytes(b, c.pic.get());
                             // Also reached with null after a failed load, which the
                             // FreeBitmapMemory case below exercises on its own.
                             FreeBitmapMemory(b);
                         }});
    };
    block("LoadAsDIB", [](C &c) { return LoadAsDIB(c.in4.c_str(), c.pic.get()); });
    block("LoadAsDIB2", [](C &c) { return LoadAsDIB2(c.in24.c_str(), c.pic.get(), 0, 0); });
    block("LoadAsBitmap", [](C &c) { return LoadAsBitmap(c.in8.c_str(), c.pic.get()); });

    auto memory = [&](const char *name, int bits, auto body) {
        cases.push_back({name, Kind::in_memory, [bits](C &c) { made_picture(c, bits); },
                         [body](C &c, O &o) {
                             // The picture is left in the record on purpose: judge compares the
                             // live record with c.before, and the next run_once or TearDown
                             // releases it.
                             body(c.pic.get());
                             o.record = tt::snapshot(c.pic.get());
                         }});
    };
    memory("Pic_RGB24", 4, [](PicRecord *p) { Pic_RGB24(p); });
    memory("Pic_Dither", 24, [](PicRecord *p) { Pic_Dither(p); });
    memory("Pic_Crop", 8, [](PicRecord *p) { Pic_Crop(p, 2, 1, 6, 5); });
    memory("Pic_Rotate", 1, [](PicRecord *p) { Pic_Rotate(p); });

    // The rest read no picture; they must not be disturbed by a fault either.
    auto plain = [&](const char *name, auto body) {
        cases.push_back({name, Kind::plain, none, [body](C &c, O &o) { o.result = body(c); }});
    };
    plain("Pic_Valid", [](C &c) { return long(Pic_Valid(c.in8.c_str())); });
    plain("Pic_ValidExt", [](C &c) { return long(Pic_ValidExt(c.in8.c_str(), 1)); });
    plain("Pic_ExtValid", [](C &) { return long(Pic_ExtValid(".tiff")); });
    plain("Pic_Count", [](C &) { return long(Pic_Count()); });
    // Strings are reduced to their length, which is all that is compared between runs.
    plain("Pic_Description", [](C &) { return long(std::strlen(Pic_Description(2))); });
    plain("Pic_Pattern", [](C &) { return long(std::strlen(Pic_Pattern(3))); });
    plain("Pic_Extension", [](C &) { return long(std::strlen(Pic_Extension(4))); });
    plain("Pic_Copyright", [](C &) { return long(std::strlen(Pic_Copyright(1))); });
    plain("Pic_Extensions", [](C &) { return long(std::strlen(Pic_Extensions())); });
    plain("Pic_GetSaveFormats", [](C &) { return long(std::strlen(Pic_GetSaveFormats())); });
    plain("Pic_GetSaveFormat", [](C &) { return long(Pic_GetSaveFormat(15)); });
    plain("tivraver", [](C &c) { return long(tivraver(c.pic.get())); });
    // There is no result to compare, so a constant stands in; the case passes when the call
    // returns and leaves no stray files.
    plain("FreeBitmapMemory", [](C &) {
        FreeBitmapMemory(nullptr);
        return 0L;
    });
    return cases;
}

// ---- judging -----------------------------------------------------------------

// Empty when the outcome under a fault is one the contract allows.
std::string judge(Kind kind, const Context &c, const Outcome &want, const Outcome &got) {
    // The checks before the switch hold for every kind, even for exports that have no business
    // with the output file.
    if (!got.strays.empty()) return "left behind: " + got.strays.front();
    const bool complete = got.output && rt::complete_bmp(*got.output);
    // An output may be a complete bitmap or the planted file byte for byte; anything in between
    // counts as partial. No file at all is neither, and passes here.
    const bool old_kept = got.output && *got.output == rt::old_output_bytes();
    if (got.output && !complete && !old_kept) return "partial output file";
    // Applies only when a file was planted: it may be replaced by a complete one but must not
    // vanish.
    if (!c.old_output.empty() && !got.output) return "the existing output file was destroyed";
    switch (kind) {
    case Kind::file_to_file:
        // The returned pointer is the same whether or not the picture was written, so it is
        // required even under a fault and says nothing about the output.
        if (got.result != 1) return "wrong record returned";
        if (!got.owns_nothing) return "record or aux_pic still owns memory or a stream";
        return {};
    case Kind::write_file:
    case Kind::keep_record:
        if (got.result != 0 && got.result != 1) return "result neither 0 nor 1";
        if (got.result == 1 && !complete) return "result 1 without a complete output";
        // After a failure the output must be absent or still the planted file. A complete new file
        // with result 0 is an error too.
        if (got.result == 0 && got.output && !old_kept)
            return "result 0, yet an output file was written";
        if (kind == Kind::write_file && !got.owns_nothing)
            return "record still owns memory or a stream";
        if (kind == Kind::keep_record && got.owns_nothing)
            return "Pic_Write lost the record's picture";
        return {};
    case Kind::read:
        // A failed read is allowed under any fault, provided no pixels stay behind. A nonzero
        // result must equal the reference and bring the same pixels.
        if (got.result == 0) return got.owns_nothing ? "" : "failed read left pixels";
        if (got.result != want.result) return "result differs from the run without faults";
        if (got.record.pixels != want.record.pixels)
            return "picture differs from the run without faults";
        return {};
    case Kind::block:
        if (!got.owns_nothing) return "record still owns memory or a stream";
        if (got.result == 0) return {};
        if (got.block != want.block) return "block differs from the run without faults";
        return {};
    case Kind::in_memory:
        // Either the old state or the whole new one is accepted. A half-done change, such as a new
        // width with the old pixels, matches neither and is reported.
        if (tt::unchanged(&c.pic.rec, c.before)) return {};
        if (got.record.pixels != want.record.pixels ||
            got.record.rec.width != want.record.rec.width ||
            got.record.rec.height != want.record.rec.height ||
            got.record.rec.bits != want.record.rec.bits ||
            got.record.rec.colours != want.record.rec.colours)
            return "record neither unchanged nor the full result";
        return {};
    case Kind::plain:
        if (got.result != want.result) return "result differs from the run without faults";
        return {};
    }
    // Each case above returns, so only a value outside the enum gets here; the text is not empty
    // and therefore counts as an error.
    return "unknown kind";
}

struct Figures {
    // Includes the last call of each sweep, where the fault is not reached, but not the reference
    // runs.
    long calls = 0;
    long alloc_failures = 0;
    long write_failures = 0;
    long leaks = 0;
    long partial_files = 0;
};

enum class Fault { none, alloc, write };

// One call with a fault armed at n (none: the reference run). True when the
// fault was reached.
bool run_once(const FaultCase &fc, Context &c, Fault fault, long n, bool existing_output,
              Outcome *outcome) {
    // Order matters from here to the call: clear the folders, plant the old file, drop the last
    // picture, prepare, and only then read the counters and arm the fault.
    rt::reset_folders(c.folders, c.out);
    c.old_output.clear();
    if (existing_output) {
        rt::write_bytes(c.out, rt::old_output_bytes());
        c.old_output = c.out;
    }
    pic_release(c.pic.get());
    std::memset(c.target, 0, sizeof c.target);
    fc.prepare(c);

    // The counters run on from call to call, so only the difference across this call is
    // meaningful.
    const long allocs = pic_alloc_count();
    const long writes = pic_write_count();
    if (fault == Fault::alloc) pic_fail_alloc_at(n);
    if (fault == Fault::write) pic_fail_write_at(n);
    fc.call(c, *outcome);
    // Zero disarms. This comes before the output is read back and judged, so a fault that never
    // fired cannot hit the harness's own work.
    pic_fail_alloc_at(0);
    pic_fail_write_at(0);
    // With 40 allocations before and 43 after, n = 3 was reached and n = 4 was not. The failed
    // attempt must itself be counted for this to hold.
    const bool reached = fault == Fault::alloc   ? pic_alloc_count() - allocs >= n
                         : fault == Fault::write ? pic_write_count() - writes >= n
                                                 : false;
    outcome->output = rt::read_if_exists(c.out);
    outcome->strays = rt::strays(c.folders, c.out);
    return reached;
}

class FaultInjection : public ::testing::Test {
  protected:
    void SetUp() override {
        const rt::Inputs in = rt::make_inputs(ctx.folders);
        ctx.in24 = in.rgb24;
        ctx.in8 = in.pal8;
        ctx.in4 = in.pal4;
        ctx.palette8 = in.palette256;
        ctx.overlay24 = in.overlay24;
        ctx.out = in.out;
    }
    // aux_pic is global and outlives the fixture, so it has to be released here as well.
    void TearDown() override {
        pic_release(ctx.pic.get());
        pic_release(&aux_pic);
    }
    Context ctx;
};

TEST_F(FaultInjection, EveryAllocationAndEveryWriteOfEachExport) {
    Figures figures;
    // A leak that was there before the sweep would be blamed on the first case, so the test stops
    // at once.
    bool leaking = rt::leaks_now();
    ASSERT_FALSE(leaking) << "leaks before the sweep";
    for (const FaultCase &fc : fault_cases()) {
        Outcome want;
        // No file is planted for the reference run, so an output found afterwards can only come
        // from the call.
        run_once(fc, ctx, Fault::none, 0, false, &want);
        // The reference run succeeds where success is possible.
        if (fc.kind == Kind::write_file || fc.kind == Kind::file_to_file) {
            EXPECT_TRUE(want.output && rt::complete_bmp(*want.output))
                << fc.name << ": no output without faults";
        }
        for (Fault fault : {Fault::alloc, Fault::write}) {
            // An export that makes three allocations is called with n from 1 to 4: three failures,
            // then one call in which the fault is never reached and the loop ends.
            for (long n = 1;; ++n) {
                Outcome got;
                ++figures.calls;
                // A file is planted only for write faults. The allocation sweep thus checks that
                // failure creates no output, and the write sweep that it spares an existing one.
                const bool reached = run_once(fc, ctx, fault, n, fault == Fault::write, &got);
                // A leak stays reported by every later check: count where it starts.
                if (rt::leak_checking() && !leaking && rt::leaks_now()) {
                    leaking = true;
                    ++figures.leaks;
                    ADD_FAILURE() << fc.name << ": leak after failing "
                                  << (fault == Fault::alloc ? "allocation " : "write ") << n;
                }
                // The final call, whose fault was not reached, is judged as well, before the loop
                // breaks.
                const std::string error = judge(fc.kind, ctx, want, got);
                if (!error.empty()) {
                    // Sorted by the wording of judge's messages, so rewording one there can change
                    // this figure.
                    if (error.find("output") != std::string::npos ||
                        error.find("left behind") != std::string::npos)
                        ++figures.partial_files;
                    ADD_FAILURE() << fc.name << ", failing "
                                  << (fault == Fault::alloc ? "allocation " : "write ") << n << ": "
                                  << error;
                }
                if (!reached) break;
                ++(fault == Fault::alloc ? figures.alloc_failures : figures.write_failures);
                // A stop for an export whose count grows with every n, which would otherwise keep
                // the loop going for ever.
                if (n > 100000) {
                    ADD_FAILURE() << fc.name << ": no end to its allocations or writes";
                    break;
                }
            }
        }
    }
    std::printf("fault injection: %ld calls tried, %ld allocation failures and %ld write failures "
                "injected, %ld leaks%s, %ld partial or temporary files\n",
                figures.calls, figures.alloc_failures, figures.write_failures, figures.leaks,
                rt::leak_checking() ? "" : " (not checked: no LeakSanitizer in this build)",
                figures.partial_files);
    // Without these two checks the sweep could pass with the fault hooks doing nothing, since
    // every call would simply succeed.
    EXPECT_GT(figures.alloc_failures, 0);
    EXPECT_GT(figures.write_failures, 0);
}

} // namespace
