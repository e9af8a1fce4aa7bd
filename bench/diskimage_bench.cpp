// Disk images: opening (with the probe) and probing alone for every format,
// and reading every sector of a D64 and of a G64, from the file and from a
// drive's track store.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "diskimage/fsimage-create.h"
#include "diskimage/fsimage.h"
#include "lib.h"
#include "log.h"

namespace {

// One row per benchmarked format; image_file() makes the file name from `name`, and the registered
// benchmarks hold pointers to the rows, so the table must outlive the run.
struct format_s {
    const char *name;
    unsigned int type; // created blank; 1 for a D64 with error bytes
    bool store;        // a G64 loaded into a track store
    // The blank is created uncompressed first and then packed with gzip under this row's name.
    bool gzip;
};

const format_s formats[] = {
    {"D64", 1541, false, false},     {"D64+errors", 1, false, false}, {"D67", 2040, false, false},
    {"D71", 1571, false, false},     {"D81", 1581, false, false},     {"D80", 8050, false, false},
    {"D82", 8250, false, false},     {"ZDI", 0, false, false},        {"G64", 100, false, false},
    {"G64+store", 100, true, false}, {"D64.gz", 1541, false, true},
};

// Empty until set_up() has made the scratch directory, which also marks the set-up as done.
std::string work_dir;
// One track store shared by every benchmark that asks for it, made in set_up() and freed at exit.
gcr_t *store = nullptr;

std::string image_file(const format_s &f) {
    return work_dir + "/" + f.name;
}

// Blank images of every format in a scratch directory, which is also the
// working directory, so that compressed copies are unpacked there.
void set_up() {
    // Every benchmark calls set_up(), but only the first call does the work.
    if (!work_dir.empty()) {
        return;
    }
    log_init_with_fd(std::fopen("/dev/null", "w"));
    disk_image_init();
    char tmpl[] = "/tmp/zelm-diskimage-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        std::abort();
    }
    work_dir = tmpl;
    if (chdir(tmpl) != 0) {
        std::abort();
    }
    store = gcr_create_image();
    for (const format_s &f : formats) {
        const std::string name = image_file(f);
        if (f.type == 1) {
            // 683 sectors of 256 bytes are 174848 bytes; one error byte per sector makes 175531.
            // The error bytes are zero like the data.
            std::vector<char> bytes(175531, 0);
            FILE *out = std::fopen(name.c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        } else if (f.gzip) {
            const std::string plain = work_dir + "/plain.d64";
            fsimage_create(plain.c_str(), f.type);
            std::system(("gzip -c '" + plain + "' > '" + name + "'").c_str());
        } else if (!f.store) {
            // "G64+store" gets no file of its own, since source_file() sends it to the plain G64.
            fsimage_create(name.c_str(), f.type);
        }
    }
    // Registered after work_dir was constructed, so the handler runs before that string is
    // destroyed and can still name the directory.
    std::atexit([] {
        std::system(("rm -rf '" + work_dir + "'").c_str());
        gcr_destroy_image(store);
    });
}

struct image_s {
    disk_image_t image{};
    explicit image_s(const std::string &name, gcr_t *gcr = nullptr) {
        image.device = DISK_IMAGE_DEVICE_FS;
        image.gcr = gcr;
        disk_image_media_create(&image);
        disk_image_fsimage_name_set(&image, lib_stralloc(name.c_str()));
    }
    ~image_s() { disk_image_media_destroy(&image); }
};

// Maps a row to the file it really opens: "G64+store" reads work_dir/G64, the others their own
// image.
std::string source_file(const format_s &f) {
    return f.store ? work_dir + "/G64" : image_file(f);
}

// Each iteration is an open and close pair, so the closing is part of the measured time.
void BM_Open(benchmark::State &state, const format_s *f) {
    set_up();
    image_s img(source_file(*f), f->store ? store : nullptr);
    for (auto _ : state) {
        if (disk_image_open(&img.image) != 0) {
            state.SkipWithError("open failed");
            // After SkipWithError() the loop has to be left by hand.
            break;
        }
        disk_image_close(&img.image);
    }
}

// The image is opened once outside the loop, so only the probe and the release of error_info are
// timed.
void BM_Probe(benchmark::State &state, const format_s *f) {
    set_up();
    image_s img(source_file(*f), f->store ? store : nullptr);
    if (disk_image_open(&img.image) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        // Drops the error bytes left by the opening or the previous pass, so each probe starts
        // with none; the pointer is cleared so that nothing uses the freed block.
        lib_free(img.image.error_info);
        img.image.error_info = nullptr;
        benchmark::DoNotOptimize(fsimage_probe(&img.image));
    }
    disk_image_close(&img.image);
}

// Every sector of the image's 35 tracks, one pass per iteration.
void BM_ReadAllSectors(benchmark::State &state, const char *name, bool with_store) {
    set_up();
    image_s img(work_dir + "/" + name, with_store ? store : nullptr);
    if (disk_image_open(&img.image) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    BYTE buf[256];
    int64_t sectors = 0;
    for (auto _ : state) {
        for (unsigned int t = 1; t <= 35; t++) {
            // The D64 layout is used for the G64 as well: 21, 19, 18 or 17 sectors by track, 683
            // in one pass.
            const unsigned int n = disk_image_sector_per_track(DISK_IMAGE_TYPE_D64, t);
            for (unsigned int s = 0; s < n; s++) {
                benchmark::DoNotOptimize(disk_image_read_sector(&img.image, buf, t, s));
            }
            sectors += n;
        }
    }
    // Counting sectors as items makes the reported rate sectors per second.
    state.SetItemsProcessed(sectors);
    disk_image_close(&img.image);
}

// The initialiser runs before main(), so the benchmarks are registered by the time the library
// looks for them. It creates no images: that waits for set_up() in the first benchmark run.
const bool registered = [] {
    for (const format_s &f : formats) {
        benchmark::RegisterBenchmark((std::string("BM_Open/") + f.name).c_str(), BM_Open, &f)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("BM_Probe/") + f.name).c_str(), BM_Probe, &f)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("BM_ReadAllSectors/D64", BM_ReadAllSectors, "D64", false)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_ReadAllSectors/G64", BM_ReadAllSectors, "G64", false)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_ReadAllSectors/G64+store", BM_ReadAllSectors, "G64", true)
        ->Unit(benchmark::kMicrosecond);
    return true;
}();

} // namespace
