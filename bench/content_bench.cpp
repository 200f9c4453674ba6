// Content update benchmarks, each against the best plain tool on the same data in the same run:
//   quick   quick check of a 100,000-entry manifest vs a loop that only stats the files
//   full    full check of 2 GiB of cached files vs a plain read + CRC-32 loop (ISA-L)
//   download one 1 GiB file ("big"), 2,000 files of 64 KiB ("small"), 2,000 and 20,000 files of
//            4 KiB ("many") from nginx vs curl reusing its connection; time per file at 20,000 against
//            2,000, and the share of each small-file run spent saving manifest.json
//   limit   speed limit 1024 and 4096 KiB/s over 20 s
//   memory  peak resident memory of an update process fetching 256 MiB and 1 GiB
//   far     through the far-link stand-in (far_link): 1,000 files of 64 KiB at 50 and 150 ms round
//           trip and 1 GiB at 50 ms, 100 Mbit/s, against the link's time and curl ("farsmall": the
//           small files only)
//   slow    2 MB in 11 files through the far-link stand-in at 1 and 0.25 Mbit/s, 60 ms round trip,
//           against the link's time
//   resume  1 GiB killed at about 90 %: the share of the file the next run fetches again
//   engines old=DRIVER  an update process of this build (update_driver) against another build's
//           (DRIVER, e.g. one built from an earlier commit) and curl, taking turns on the same data:
//           1 GiB, 2,000 files of 64 KiB, 20,000 files of 4 KiB (not part of a run without arguments);
//           with "verify", this build's process checks the store's signed release index (and every
//           file's SHA-256) while DRIVER does not: old=this build's own driver measures what it costs
// Usage: content_bench [part...] [verify] [old=DRIVER]   (all parts but engines without arguments)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench_nginx.hpp"
#include "support/far_link.hpp"
#include "support/child_process.hpp"

#include "app/app.hpp"
#include "base/crc32.hpp"
#include "base/http.hpp"
#include "base/log.hpp"
#include "content/update.hpp"
#include "platform/disk.hpp"
#include "platform/platform.hpp"
#include "publish.hpp"

// Times the update code against plain tools and prints each result as a row of a Markdown table.
// main makes a temporary work folder, starts nginx on its store subfolder and hands both to the
// wanted parts, one after another, in a Bench. A part puts files and a manifest into the store,
// runs the update against them and compares it with a reference measured in the same run. The
// update runs inside this process through an App, or in a child process where memory, processor
// time or a kill has to concern the update alone. The 1 GiB set "big" stays in the store once
// made, and later parts use it again.
extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr size_t MiB = 1 << 20;

// Only differences between two results mean anything. The steady clock keeps a change of the
// system time during a run from distorting them.
double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <class F>
double timed(F&& f) {
    double t = seconds();
    f();
    return seconds() - t;
}

// Takes a copy, so the caller's samples keep their order. The samples must not be empty; the
// rounds here are 3 or 5, so the middle one is a real sample: {3, 1, 2} gives 2.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Fills the file from one pseudo-random block of 1 MiB that is made on the first call and kept.
// The block is static and changed by every call, so calls must not overlap. A size of 0 leaves an
// empty file.
void writeData(const fs::path& file, size_t size, uint64_t seed) {
    fs::create_directories(file.parent_path());
    static std::vector<uint64_t> block;
    if (block.empty()) {
        block.resize(MiB / 8);
        uint64_t x = 88172645463325252ull;
        for (auto& b : block) {
            // A xorshift step: a start value other than 0 never reaches 0, so the words keep
            // changing.
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            b = x;
        }
    }
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (size_t done = 0; done < size; done += MiB) {
        // The seed sets files of the same size apart, the offset sets the blocks within a file
        // apart. Without them the 16 files of the full check would have the same content and
        // checksum.
        block[0] = seed, block[1] = done;
        // The last block may be short: a 4 KiB file is a single write of 4,096 bytes.
        size_t n = std::min(MiB, size - done);
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) std::abort();
    }
    ::close(fd);
}


// Starts a program found through PATH and answers its pid without waiting, or -1 if it could not
// be started. The caller has to reap the child.
pid_t spawn(const std::vector<std::string>& args, bool quiet = true) {
    std::vector<char*> argv;
    // posix_spawnp wants pointers to non-const characters but doesn't change them. They point into
    // args, which outlives the call.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Keeps the child's output out of the table on stdout. A redirection inside an "sh -c" command
    // is applied later, so it still takes effect.
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for the program and answers its exit code, or -1 if a signal ended it. wait4 gives the
// usage of this one child and of the descendants it waited for, not the total of all children so
// far.
int run(const std::vector<std::string>& args, rusage* usage = nullptr) {
    pid_t pid = spawn(args);
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    if (usage) *usage = ru;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Bench {
    fs::path work;
    std::unique_ptr<BenchNginx> nginx;
    PublisherKeyPair key;  // signs the release index of the stores that engines fetches
    fs::path store() const { return work / "store"; }
};

// The store's manifest with its signed release index beside it.
Status publishSigned(const Bench& b, const fs::path& store) {
    ReleaseSigning signing{{b.key}, 1, std::time(nullptr) + 86400};
    return publishManifest(store, "1", "v1", &signing);
}

std::unique_ptr<App> makeApp(const std::string& url, const fs::path& data) {
    auto app = std::make_unique<App>();
    app->config.EnableGameUpdate = true;
    app->config.GameUpdateURL = url;
    app->preference.DataPath = data.string();
    return app;
}

void row(const char* what, const std::string& ours, const std::string& floor, const std::string& ratio) {
    std::printf("| %s | %s | %s | %s |\n", what, ours.c_str(), floor.c_str(), ratio.c_str());
    // Flushed row by row, so finished results are visible during a long run and aren't lost if a
    // later part aborts.
    std::fflush(stdout);
}

// f must hold exactly one conversion for a double. Results are cut at 63 characters, so longer
// cells are joined from several calls.
std::string fmt(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// Builds a data folder that already matches its manifest, so that CheckGameUpdate has to look at
// all 100,000 entries and finds nothing to fetch.
void quick(Bench& b) {
    const int n = 100000;
    auto data = b.work / "quick-data";
    GameManifest local, remote;
    local.Version = remote.Version = "1";
    std::vector<fs::path> paths;
    for (int i = 0; i < n; ++i) {
        // Puts 1,000 files into each of 100 folders: file 12345 becomes d12/file12345.pak. The
        // first file of each thousand creates the folder for the rest.
        std::string name = "d" + std::to_string(i / 1000) + "/file" + std::to_string(i) + ".pak";
        auto path = data / "game" / name;
        if (i % 1000 == 0) fs::create_directories(path.parent_path());
        ::close(::open(path.c_str(), O_WRONLY | O_CREAT, 0644));
        paths.push_back(path);
        // The files are empty although their entries carry i where the full check has the byte
        // count. The run therefore passes only while the quick check doesn't hold that number
        // against the file on disk.
        auto asset = GameAsset{name, static_cast<uint32_t>(i), i, *platform::modifiedTimeSeconds(path)};
        local.Paks.push_back(std::make_shared<GameAsset>(asset));
        // The published entry is the local one without its FastVerify value; the name and the
        // other numbers stay equal, so nothing counts as changed.
        asset.FastVerify = 0;
        remote.Paks.push_back(std::make_shared<GameAsset>(asset));
    }
    (void)platform::writeFile(data / "manifest.json", encodeManifest(local), 0644);
    // Only the manifest is published. The store holds no files for this set, as a correct check
    // never asks for one.
    fs::create_directories(b.store() / "quick");
    (void)platform::writeFile(b.store() / "quick/manifest.json", encodeManifest(remote), 0644);
    auto app = makeApp(b.nginx->url("/quick/"), data);
    std::vector<double> ours, floor;
    for (int r = 0; r < 5; ++r) {
        ours.push_back(timed([&] {
            auto result = CheckGameUpdate(*app, false);
            // A check that fails or finds work would have taken another path than the one to be
            // measured, so its time must not enter the median.
            if (result.TotalUpdateSize != 0 || !result.Error.empty()) std::abort();
        }));
        floor.push_back(timed([&] {
            struct stat st {};
            for (const auto& p : paths)
                if (::stat(p.c_str(), &st) != 0) std::abort();
        }));
    }
    // The ratio is time against time, so lower is better: 90 ms against 100 ms gives 0.90x.
    double o = median(ours), f = median(floor);
    row("quick check, 100,000 entries (median of 5)", fmt("%.0f ms", o * 1000), fmt("%.0f ms (stat loop)", f * 1000),
        fmt("%.2fx the floor (target <= 1.0x)", o / f));
    fs::remove_all(data);
}

// Makes 16 files of 128 MiB, 2 GiB in all, with the same entries in the local and the published
// manifest. Each round reads them all twice, once through CheckGameUpdate and once through the
// plain loop, so both meet the same state of the file cache.
void full(Bench& b) {
    auto data = b.work / "full-data";
    GameManifest local, remote;
    std::vector<fs::path> paths;
    for (int i = 0; i < 16; ++i) {
        std::string name = "big" + std::to_string(i) + ".pak";
        auto path = data / "game" / name;
        writeData(path, 128 * MiB, static_cast<uint64_t>(i));
        paths.push_back(path);
        auto asset = GameAsset{name, *calcCRC32(path), static_cast<int64_t>(128 * MiB), *platform::modifiedTimeSeconds(path)};
        local.Paks.push_back(std::make_shared<GameAsset>(asset));
        remote.Paks.push_back(std::make_shared<GameAsset>(asset));
    }
    (void)platform::writeFile(data / "manifest.json", encodeManifest(local), 0644);
    fs::create_directories(b.store() / "full");
    (void)platform::writeFile(b.store() / "full/manifest.json", encodeManifest(remote), 0644);
    auto app = makeApp(b.nginx->url("/full/"), data);
    std::vector<double> ours, floor;
    std::vector<char> buf(MiB);
    for (int r = 0; r < 5; ++r) {
        ours.push_back(timed([&] {
            if (CheckGameUpdate(*app, true).TotalUpdateSize != 0) std::abort();
        }));
        floor.push_back(timed([&] {
            for (const auto& p : paths) {
                int fd = ::open(p.c_str(), O_RDONLY);
                uint32_t crc = 0;
                for (ssize_t k; (k = ::read(fd, buf.data(), buf.size())) > 0;) crc = crc32Update(crc, buf.data(), static_cast<size_t>(k));
                ::close(fd);
                // Makes the checksum count as used, so the compiler can't drop the work that the
                // loop is there to measure.
                if (crc == 1) std::printf(" ");
            }
        }));
    }
    // 2 GiB are 2.147 GB, so a median of 1 s prints as 2.15 GB/s. The ratio f / o compares
    // throughputs, so here higher is better.
    double gib = 2.0, o = median(ours), f = median(floor);
    row("full check, 2 GiB cached (median of 5)", fmt("%.2f GB/s", gib * 1.073741824 / o),
        fmt("%.2f GB/s (read + CRC loop)", gib * 1.073741824 / f), fmt("%.2fx its throughput (target >= 0.9x)", f / o));
    fs::remove_all(data);
}

// One update run against the store at base (an address ending in "/"); answers its seconds.
double launcherRunAt(Bench& b, const std::string& base, double* manifestShare = nullptr, int inFlight = 0) {
    auto data = b.work / "dl-data";
    // An empty folder makes every run fetch everything. It is left behind afterwards, for the next
    // run or the caller to remove.
    fs::remove_all(data);
    fs::create_directories(data);
    auto app = makeApp(base, data);
    // With 0 the App keeps its own default.
    if (inFlight > 0) app->transfersInFlight = inFlight;
    // The check has to come before UpdateGame on the same App. It is outside the timed part, so
    // the result covers the update alone.
    if (auto check = CheckGameUpdate(*app, false); !check.Error.empty()) {
        std::fprintf(stderr, "check failed: %s\n", check.Error.c_str());
        std::abort();
    }
    double t = timed([&] {
        if (auto update = UpdateGame(*app); update.IsFailed) {
            std::fprintf(stderr, "update failed: %s\n", update.Data.c_str());
            std::abort();
        }
    });
    if (manifestShare) {
        // An upper bound of what the run spent on saves: one save of the whole manifest for every
        // second the run took, plus the last one.
        int saves = static_cast<int>(t) + 1;
        // Done after the run, so it doesn't add to t. A run of 3.7 s is charged with 4 saves; if
        // those take 0.08 s together, the share is 0.08 / 3.7, about 2.2 %.
        double spent = timed([&] {
            for (int i = 0; i < saves; ++i) (void)saveManifest(*app, false);
        });
        *manifestShare = spent / t;
    }
    return t;
}

double launcherRun(Bench& b, const std::string& prefix, double* manifestShare = nullptr) {
    return launcherRunAt(b, b.nginx->url("/" + prefix + "/"), manifestShare);
}

// curl on the same files: one connection reused (parallel 0) or up to parallel transfers at once.
double curlRunAt(Bench& b, const std::string& base, const std::string& prefix, int parallel = 0) {
    auto out = b.work / "curl-out";
    fs::remove_all(out);
    fs::create_directories(out);
    // Read straight from the store's folder, so curl gets the same list of files as the update
    // without a request of its own.
    auto manifest = readManifestFile(b.store() / prefix / "manifest.json");
    std::ofstream config(b.work / "curl.conf");
    // The folders are made beforehand, so curl spends nothing on them.
    for (const auto& a : manifest->Paks) fs::create_directories((out / a->Name).parent_path());
    // One config file with a url and output pair for each file lets a single curl process fetch
    // them all, which is what allows it to reuse its connection.
    for (const auto& a : manifest->Paks)
        config << "url = \"" << base << manifest->PathOffset << "/" << a->Name << "\"\noutput = \""
               << (out / a->Name).string() << "\"\n";
    // Closed before curl starts, or the end of the list could still sit in the stream's buffer.
    config.close();
    // -f turns an HTTP error into a failed transfer; without it curl would save the error page as
    // if it were the file.
    std::vector<std::string> args = {"curl", "-s", "-f", "-K", (b.work / "curl.conf").string()};
    if (parallel > 0) args.insert(args.end(), {"--parallel", "--parallel-max", std::to_string(parallel)});
    double t = timed([&] {
        if (run(args) != 0) std::abort();
    });
    return t;
}

double curlRun(Bench& b, const std::string& prefix) { return curlRunAt(b, b.nginx->url("/" + prefix + "/"), prefix); }

// Fetches the same files in turn with the update and with curl, three rounds each. The 1 GiB set
// remains in the store for the later parts; the small sets are deleted after their rows are
// printed.
void download(Bench& b, bool big, bool small, bool many) {
    if (big) {
        writeData(b.store() / "big/v1/big.bin", 1024 * MiB, 1);
        (void)publishManifest(b.store() / "big", "1", "v1");
        std::vector<double> ours, theirs;
        for (int r = 0; r < 3; ++r) {
            ours.push_back(launcherRun(b, "big"));
            theirs.push_back(curlRun(b, "big"));
        }
        double o = median(ours), t = median(theirs);
        // 1 GiB is 1.073741824 GB. t / o is curl's time over ours: 1.0 s against 1.25 s gives
        // 0.80x, just on target.
        row("1 GiB file from nginx, incl. CRC read-back (median of 3)", fmt("%.2f GB/s", 1.073741824 / o),
            fmt("%.2f GB/s (curl)", 1.073741824 / t), fmt("%.2fx curl (target >= 0.8x)", t / o));
    }
    struct Set {
        const char* label;
        int count;
        size_t size;
        bool wanted;
        std::string prefix{};
        std::vector<double> ours{}, theirs{}, shares{};
    } sets[] = {{"2,000 files of 64 KiB", 2000, 64 * 1024, small}, {"2,000 files of 4 KiB", 2000, 4096, many}, {"20,000 files of 4 KiB", 20000, 4096, many}};
    for (auto& set : sets) {
        if (!set.wanted) continue;
        // Needs both the count and the size, as two sets have 2,000 files: small2000x65536 and
        // small2000x4096.
        set.prefix = "small" + std::to_string(set.count) + "x" + std::to_string(set.size);
        for (int i = 0; i < set.count; ++i)
            writeData(b.store() / set.prefix / "v1" / ("s" + std::to_string(i) + ".bin"), set.size, static_cast<uint64_t>(i));
        (void)publishManifest(b.store() / set.prefix, "1", "v1");
    }
    // The sets take turns, so a change in the machine's load falls on all of them alike (the time
    // per file compares two sets).
    for (int r = 0; r < 3; ++r) {
        for (auto& set : sets) {
            if (!set.wanted) continue;
            double share = 0;
            set.ours.push_back(launcherRun(b, set.prefix, &share));
            set.shares.push_back(share);
            set.theirs.push_back(curlRun(b, set.prefix));
        }
    }
    double perFile2000 = 0;
    for (const auto& set : sets) {
        if (!set.wanted) continue;
        double o = median(set.ours), t = median(set.theirs);
        // In microseconds: 0.5 s for 2,000 files are 250 us each.
        double perFile = o / set.count * 1e6;
        std::string what = std::string(set.label) + " from nginx (median of 3)";
        row(what.c_str(), fmt("%.2f s", o), fmt("%.2f s (curl, one connection)", t),
            fmt("%.2fx curl", t / o) + fmt(", %.0f us per file", perFile));
        // The size is tested too, so that the 64 KiB set with the same count doesn't become the
        // base of the comparison.
        if (set.count == 2000 && set.size == 4096) perFile2000 = perFile;
        if (set.count == 20000 && perFile2000 > 0)
            row("time per file, 20,000 against 2,000 files of 4 KiB", fmt("%.0f us", perFile), fmt("%.0f us", perFile2000),
                fmt("%.2fx (target <= 1.3x)", perFile / perFile2000));
        row(("share of the " + std::string(set.label) + " run spent saving manifest.json (at most)").c_str(),
            fmt("%.1f %%", median(set.shares) * 100), "", "");
        fs::remove_all(b.store() / set.prefix);
    }
    fs::remove_all(b.work / "dl-data");
    fs::remove_all(b.work / "curl-out");
}

// Sizes each file to last 20 s at its limit, then derives the speed reached from the time that
// UpdateGame took.
void limit(Bench& b) {
    for (int kib : {1024, 4096}) {
        std::string prefix = "limit" + std::to_string(kib);
        // 1024 KiB/s gives a file of 20 MiB, 4096 KiB/s one of 80 MiB.
        size_t size = static_cast<size_t>(kib) * 1024 * 20;  // 20 s worth
        writeData(b.store() / prefix / "v1/file.bin", size, 7);
        (void)publishManifest(b.store() / prefix, "1", "v1");
        auto data = b.work / "limit-data";
        fs::remove_all(data);
        auto app = makeApp(b.nginx->url("/" + prefix + "/"), data);
        app->preference.EnableSpeedLimit = true;
        app->preference.MaxDownloadSpeed = kib;
        CheckGameUpdate(*app, false);
        double t = timed([&] {
            if (UpdateGame(*app).IsFailed) std::abort();
        });
        // In KiB/s, the unit of the limit. 20 MiB in 20.1 s are 20480 / 20.1 = 1018.9 KiB/s, shown
        // as -0.50 % off target.
        double achieved = static_cast<double>(size) / 1024 / t;
        row(("speed limit " + std::to_string(kib) + " KiB/s, " + std::to_string(size / MiB) + " MiB").c_str(),
            fmt("%.1f KiB/s", achieved), fmt("%.1f s", t), fmt("%+.2f %% off target (target within 3 %%)", (achieved / kib - 1) * 100));
        fs::remove_all(data);
    }
}

void ensureBigFile(Bench& b) {
    if (fs::exists(b.store() / "big/manifest.json")) return;
    writeData(b.store() / "big/v1/big.bin", 1024 * MiB, 1);
    (void)publishSigned(b, b.store() / "big");
}

// Through the far-link stand-in: 1,000 files of 64 KiB at 50 and 150 ms round trip and 1 GiB at
// 50 ms, all at 100 Mbit/s, against the link's own time for the bytes and against curl.
void far(Bench& b, bool withBig) {
    const int mbit = 100;
    // The time for the bytes alone, without round trips or headers: 1,000 files of 64 KiB are
    // 65,536,000 bytes, or 5.24 s at 100 Mbit/s; 1 GiB takes 85.9 s.
    auto linkSeconds = [&](double bytes) { return bytes * 8 / (mbit * 1e6); };
    const std::string prefix = "far1000";
    for (int i = 0; i < 1000; ++i) writeData(b.store() / prefix / "v1" / ("d" + std::to_string(i / 100)) / ("s" + std::to_string(i) + ".bin"), 64 * 1024, static_cast<uint64_t>(i));
    (void)publishManifest(b.store() / prefix, "1", "v1");
    for (int rtt : {50, 150}) {
        // A fresh link for each round-trip time; it ends with this pass of the loop.
        FarLink link(b.nginx->port, rtt, mbit);
        std::string base = link.url("/" + prefix + "/");
        double ours = launcherRunAt(b, base);
        double curl8 = curlRunAt(b, base, prefix, 8);
        double linkTime = linkSeconds(1000.0 * 64 * 1024);
        std::string what = "1,000 files of 64 KiB, " + std::to_string(rtt) + " ms RTT, 100 Mbit/s";
        row(what.c_str(), fmt("%.2f s", ours), fmt("%.2f s link, ", linkTime) + fmt("%.2f s curl -Z 8", curl8),
            fmt("%.2fx the link (target <= 1.3x), ", ours / linkTime) + fmt("%.2fx curl's speed", curl8 / ours));
        // Other numbers of files in flight, for the choice of the default.
        for (int n : {8, 16, 64}) {
            double other = launcherRunAt(b, base, nullptr, n);
            row(("  the same with " + std::to_string(n) + " files in flight").c_str(), fmt("%.2f s", other), "",
                fmt("%.2fx the link", other / linkTime));
        }
    }
    fs::remove_all(b.store() / prefix);
    // "farsmall" stops here. The download folders it leaves go with the work folder at the end of
    // main.
    if (!withBig) return;
    ensureBigFile(b);
    FarLink link(b.nginx->port, 50, mbit);
    double ours = launcherRunAt(b, link.url("/big/"));
    double curl1 = curlRunAt(b, link.url("/big/"), "big");
    double linkTime = linkSeconds(1024.0 * MiB);
    // Compares speeds, not times as in the rows above: linkTime / ours is 1.0x when the link is
    // used to the full, and less when time is lost.
    row("1 GiB file, 50 ms RTT, 100 Mbit/s", fmt("%.1f s", ours), fmt("%.1f s link, ", linkTime) + fmt("%.1f s curl", curl1),
        fmt("%.2fx the link's speed (target >= 0.9x), ", linkTime / ours) + fmt("%.2fx curl's", curl1 / ours));
    fs::remove_all(b.work / "dl-data");
    fs::remove_all(b.work / "curl-out");
}

// Slow lines through the far-link stand-in (60 ms round trip, 1 and 0.25 Mbit/s): ten files of
// 80,000 bytes and one of 1,200,000, all in flight at once, against the link's own time.
void slow(Bench& b) {
    const std::string prefix = "slow";
    for (int i = 0; i < 10; ++i) writeData(b.store() / prefix / "v1" / ("s" + std::to_string(i) + ".pak"), 80000, static_cast<uint64_t>(i));
    writeData(b.store() / prefix / "v1/big.pak", 1200000, 99);
    (void)publishManifest(b.store() / prefix, "1", "v1");
    const double bytes = 10 * 80000 + 1200000;
    for (double mbit : {1.0, 0.25}) {
        FarLink link(b.nginx->port, 60, mbit);
        double ours = launcherRunAt(b, link.url("/" + prefix + "/"));
        double linkTime = bytes * 8 / (mbit * 1e6);
        row(fmt("2 MB in 11 files, 60 ms RTT, %.2f Mbit/s", mbit).c_str(), fmt("%.1f s", ours), fmt("%.1f s link", linkTime),
            fmt("%.2fx the link", ours / linkTime));
    }
    fs::remove_all(b.store() / prefix);
    fs::remove_all(b.work / "dl-data");
}

// A 1 GiB download killed at about 90 %: how much of the file the next run fetches again.
void resume(Bench& b) {
    ensureBigFile(b);
    auto data = b.work / "resume-data";
    fs::remove_all(data);
    fs::create_directories(data);
    const int64_t size = 1024 * static_cast<int64_t>(MiB);
    auto partial = data / "game/big.bin.partial";
    // bytesSent adds up the whole log, so the log is emptied before each of the two runs to keep
    // their bytes apart.
    b.nginx->emptyLog();
    std::string command = std::string(UPDATE_DRIVER_PATH) + " " + data.string() + " " + b.nginx->url("/big/");
    // exec replaces the shell with the driver, so the pid belongs to the driver and SIGKILL hits
    // it rather than a shell in front of it.
    pid_t pid = spawn({"sh", "-c", "exec " + command});
    int64_t kept = 0;
    for (;;) {
        std::error_code ec;
        auto have = static_cast<int64_t>(fs::file_size(partial, ec));
        // An error means that the partial file doesn't exist yet, and polling goes on. The limit
        // is 966,367,641 of 1,073,741,824 bytes.
        if (!ec && have >= size * 9 / 10) break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // Measured again once the process is gone, as it may have written more between the last poll
    // and the kill.
    kept = static_cast<int64_t>(fs::file_size(partial));
    int64_t firstRun = b.nginx->bytesSent("/big/v1/big.bin");
    b.nginx->emptyLog();
    // The same data folder, so the new App finds what the killed process left there.
    auto app = makeApp(b.nginx->url("/big/"), data);
    if (!CheckGameUpdate(*app, false).Error.empty() || UpdateGame(*app).IsFailed) std::abort();
    std::vector<std::string> ranges;
    int64_t secondRun = b.nginx->bytesSent("/big/v1/big.bin", &ranges);
    // Takes the bytes that were still missing from those sent; the rest was fetched twice. With a
    // size of 1000 and 900 kept, 110 sent gives (110 - 100) / 1000, or 1 %.
    double again = static_cast<double>(secondRun - (size - kept)) / static_cast<double>(size);
    row("1 GiB killed at about 90 %, fetched again by the next run", fmt("%.2f %% of the file", again * 100),
        fmt("kept %.1f %%", 100.0 * static_cast<double>(kept) / static_cast<double>(size)) + fmt(" (first run sent %.1f %%)", 100.0 * static_cast<double>(firstRun) / static_cast<double>(size)),
        "Range " + (ranges.empty() ? std::string("none") : ranges.back()) + " (target <= 2 %)");
    fs::remove_all(data);
}

// One update process (an update_driver) fetching base into a fresh folder: the wall time of its
// update run (as it reports it) and the processor time of the whole process.
struct DriverRun {
    double seconds = 0, cpu = 0;
};

DriverRun driverRun(Bench& b, const std::string& driver, const std::string& base, const std::string& key = "") {
    auto data = b.work / "dl-data";
    fs::remove_all(data);
    fs::create_directories(data);
    auto out = b.work / "driver.out";
    rusage ru{};
    if (run({"sh", "-c", "exec " + driver + " " + data.string() + " " + base + " " + key + " > " + out.string() + " 2>/dev/null"}, &ru) != 0)
        std::abort();
    DriverRun r;
    r.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);)
        if (auto j = parseJson(line); j && j->contains("updateSeconds")) r.seconds = (*j)["updateSeconds"].get<double>();
    if (r.seconds <= 0) std::abort();
    return r;
}

// This build's update process against another build's and curl, on the same data from the same
// nginx; the three take turns (each round starts with the next of them), so a change in the
// machine's load falls on all alike.
void engines(Bench& b, const std::string& oldDriver, bool verify) {
    ensureBigFile(b);
    struct Set {
        const char* label;
        int count;
        size_t size;
        std::string prefix{};
    } sets[] = {{"1 GiB file", 1, 1024 * MiB, "big"}, {"2,000 files of 64 KiB", 2000, 64 * 1024}, {"20,000 files of 4 KiB", 20000, 4096}};
    for (auto& set : sets) {
        if (!set.prefix.empty()) continue;
        set.prefix = "engines" + std::to_string(set.count) + "x" + std::to_string(set.size);
        for (int i = 0; i < set.count; ++i)
            writeData(b.store() / set.prefix / "v1" / ("s" + std::to_string(i) + ".bin"), set.size, static_cast<uint64_t>(i));
        (void)publishSigned(b, b.store() / set.prefix);
    }
    for (auto& set : sets) {
        std::string base = b.nginx->url("/" + set.prefix + "/");
        std::vector<double> oldT, oldCpu, newT, newCpu, curlT;
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) {
                switch ((r + k) % 3) {
                    case 0: {
                        auto o = driverRun(b, oldDriver, base);
                        oldT.push_back(o.seconds), oldCpu.push_back(o.cpu);
                        break;
                    }
                    case 1: {
                        auto n = driverRun(b, UPDATE_DRIVER_PATH, base, verify ? toHex(b.key.publicKey) : "");
                        newT.push_back(n.seconds), newCpu.push_back(n.cpu);
                        break;
                    }
                    default: curlT.push_back(curlRun(b, set.prefix));
                }
            }
        }
        double o = median(oldT), n = median(newT), c = median(curlT);
        row((std::string(set.label) + ", new engine against the old (median of 3)").c_str(),
            fmt("new %.2f s", n) + fmt(" (%.2f s processor)", median(newCpu)),
            fmt("old %.2f s", o) + fmt(" (%.2f s processor), ", median(oldCpu)) + fmt("curl %.2f s", c),
            fmt("%.2fx the old engine's speed, ", o / n) + fmt("%.2fx curl's (old: ", c / n) + fmt("%.2fx curl's)", c / o));
        if (set.prefix != "big") fs::remove_all(b.store() / set.prefix);
    }
    fs::remove_all(b.work / "dl-data");
    fs::remove_all(b.work / "curl-out");
}

// Uses a new process for each size, since a peak never falls again: measured in this process it
// would include whatever the earlier parts needed.
void memory(Bench& b) {
    writeData(b.store() / "mem/v1/quarter.bin", 256 * MiB, 3);
    (void)publishManifest(b.store() / "mem", "1", "v1");
    ensureBigFile(b);
    // In KiB, filled in the order of the loop below: first the 256 MiB run, then the 1 GiB run.
    // The row relies on that order.
    long rss[2] = {0, 0};
    int i = 0;
    for (const char* prefix : {"mem", "big"}) {
        auto data = b.work / "mem-data";
        fs::remove_all(data);
        fs::create_directories(data);
        auto out = b.work / "driver.out";
        std::string command = std::string(UPDATE_DRIVER_PATH) + " " + data.string() + " " +
                              b.nginx->url(std::string("/") + prefix + "/") + " > " + out.string() + " 2>/dev/null";
        if (run({"sh", "-c", command}) != 0) std::abort();
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);)
            if (auto j = parseJson(line); j && j->contains("peakResidentKiB")) rss[i] = (*j)["peakResidentKiB"].get<long>();
        ++i;
        fs::remove_all(data);
    }
    row("peak RSS of an update process", fmt("%.1f MiB for 1 GiB", rss[1] / 1024.0), fmt("%.1f MiB for 256 MiB", rss[0] / 1024.0),
        fmt("%+.1f MiB growth for 4x the size", (rss[1] - rss[0]) / 1024.0));
}

}  // namespace

int main(int argc, char** argv) {
    std::set<std::string> parts;
    std::string oldDriver;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.starts_with("old=")) oldDriver = a.substr(4);
        else parts.insert(a);
    }
    auto want = [&](const char* p) { return parts.empty() || parts.contains(p); };
    if (parts.contains("engines") && oldDriver.empty()) {
        std::fprintf(stderr, "engines needs old=DRIVER (an update_driver of the build to compare with)\n");
        return 2;
    }
    // The engine's log lines go to stderr when CONTENT_BENCH_LOG is set (to see why a run failed).
    if (!std::getenv("CONTENT_BENCH_LOG")) setLogSink([](const std::string&) {});
    std::string pattern = (fs::temp_directory_path() / "content-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    auto key = makePublisherKey();
    if (!key) return 1;
    Bench b{pattern, nullptr, *key};
    fs::permissions(b.work, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    fs::create_directories(b.store());
    b.nginx = std::make_unique<BenchNginx>(b.work, b.store(), true);
    std::printf("| measurement | launcher | reference | ratio |\n|---|---|---|---|\n");
    if (want("quick")) quick(b);
    if (want("full")) full(b);
    if (want("download") || want("big") || want("small") || want("many"))
        download(b, want("download") || want("big"), want("download") || want("small"), want("download") || want("many"));
    if (want("far") || want("farsmall")) far(b, want("far"));
    if (want("slow")) slow(b);
    if (want("resume")) resume(b);
    if (parts.contains("engines")) engines(b, oldDriver, parts.contains("verify"));
    if (want("memory")) memory(b);
    if (want("limit")) limit(b);
    b.nginx.reset();
    fs::remove_all(b.work);
    return 0;
}
