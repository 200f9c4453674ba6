// Makes the demo's game content store from a seed: a realistic install layout of a few hundred
// files in nested folders, a few large .pak files (sparse: seeded blocks between holes, so a few
// hundred MB are made in a moment) and the stand-in game as the game executable. The same seed
// gives the same bytes. Also draws placeholder banner pictures for the demo's news document.
//
//   demo_store STORE/PATH_OFFSET GAME_EXECUTABLE [SEED]
//   demo_store --next-version STORE/FROM STORE/TO
//   demo_store --placeholder-banners FOLDER COUNT
//
// --next-version makes the following content version from a store folder: the same files (hard
// links), except that the largest pak gets a few scattered 4 KiB edits and 1 KiB inserted near 40 %,
// and one configuration file changes. Published with its chunk indexes, it lets an installed game
// take the update as a patch of the pak it has.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The whole state is one 64-bit number, so the seed fixes everything drawn from it. The writers
// below take it by reference because each draw must move the shared sequence on; a copy would
// repeat values.
struct Random {
    uint64_t state;
    uint64_t next() {  // splitmix64
        // The state steps by a fixed constant, wrapping modulo 2^64, and only the copy in z is
        // scrambled, so the n-th value depends on the seed and n alone.
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Both ends are included: between(30, 144) takes the remainder by 115, giving 0 to 114, and
    // adds 30. It needs low <= high, as high = low - 1 would divide by zero.
    int64_t between(int64_t low, int64_t high) { return low + static_cast<int64_t>(next() % uint64_t(high - low + 1)); }
};

// Draws one value for each whole 8 bytes. A shorter tail would keep its old content, but the 64
// KiB buffers used here have none.
void fill(Random& random, std::vector<char>& buffer) {
    for (size_t i = 0; i + 8 <= buffer.size(); i += 8) {
        uint64_t v = random.next();
        std::memcpy(buffer.data() + i, &v, 8);
    }
}

// A parent folder that cannot be made throws, while a failed open or write shows in the stream
// state returned at the end. A size of 0 leaves an empty file and draws nothing.
bool writeSeeded(const fs::path& file, int64_t size, Random& random) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::vector<char> buffer(1 << 16);
    for (int64_t done = 0; done < size;) {
        // The whole buffer is redrawn even for a short last piece: 70000 bytes are written as
        // 65536 and 4464 and cost two fills of 8192 draws.
        fill(random, buffer);
        auto piece = std::min<int64_t>(size - done, static_cast<int64_t>(buffer.size()));
        out.write(buffer.data(), piece);
        done += piece;
    }
    return static_cast<bool>(out);
}

// A large archive: a seeded header, then a seeded 64 KiB block at every 4 MiB with holes between.
bool writeSparsePak(const fs::path& file, int64_t size, Random& random) {
    fs::create_directories(file.parent_path());
    {
        // Truncating first drops older content, so the resize below extends an empty file and
        // everything between the blocks reads as zeros.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!out) return false;
    }
    fs::resize_file(file, static_cast<uintmax_t>(size));
    // Opening for reading and writing keeps the length just set; an output-only stream would
    // truncate the file again.
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    std::vector<char> block(1 << 16);
    // The last block is cut at the end of the file. For 32 MiB + 12345 bytes, blocks start at 0, 4
    // and so on to 32 MiB, and that ninth one holds 12345 bytes.
    for (int64_t at = 0; at < size; at += 4 << 20) {
        fill(random, block);
        out.seekp(at);
        out.write(block.data(), std::min<int64_t>(size - at, static_cast<int64_t>(block.size())));
    }
    return static_cast<bool>(out);
}

bool writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// The seeded files draw from one generator in code order, so adding, removing or reordering one
// changes the bytes of those after it. A failed write clears ok but the rest is still made, since
// &= evaluates its right side regardless; folder and copy errors throw to main instead.
bool makeStore(const fs::path& root, const fs::path& game, uint64_t seed) {
    Random random{seed};
    bool ok = true;
    constexpr int64_t MiB = 1 << 20, KiB = 1 << 10;

    fs::create_directories(root / "Game/Binaries/Win64");
    fs::copy_file(game, root / "Game/Binaries/Win64/Game.exe", fs::copy_options::overwrite_existing);

    const char* paks[] = {"pakchunk0-WindowsNoEditor.pak", "pakchunk1-WindowsNoEditor.pak",
                          "pakchunk2-WindowsNoEditor.pak", "pakchunk3-WindowsNoEditor.pak"};
    const int64_t pakSizes[] = {120 * MiB, 80 * MiB, 48 * MiB, 32 * MiB + 12345};
    for (int i = 0; i < 4; ++i) {
        ok &= writeSparsePak(root / "Game/Content/Paks" / paks[i], pakSizes[i], random);
        auto signature = (root / "Game/Content/Paks" / paks[i]).replace_extension(".sig");
        ok &= writeSeeded(signature, random.between(1 * KiB, 4 * KiB), random);
    }

    for (const char* lib : {"GameCore.dll", "GameRender.dll", "GameAudio.dll", "GameNet.dll", "GameUI.dll",
                            "steam_api64.dll", "tbb.dll", "D3DCompiler_47.dll"})
        ok &= writeSeeded(root / "Game/Binaries/Win64" / lib, random.between(200 * KiB, 3 * MiB), random);
    for (const char* movie : {"Intro.mp4", "Opening_Cinematic.mp4", "Credits.mp4"})
        ok &= writeSeeded(root / "Game/Content/Movies" / movie, random.between(4 * MiB, 9 * MiB), random);

    const char* languages[] = {"zh-Hans", "zh-Hant", "en", "ja", "ko", "es", "fr", "de", "id", "th"};
    for (const char* lang : languages) {
        for (const char* target : {"Game", "Dialogue"}) {
            auto folder = root / "Game/Content/Localization" / target / lang;
            ok &= writeSeeded(folder / (std::string(target) + ".locres"), random.between(60 * KiB, 600 * KiB), random);
            ok &= writeSeeded(folder / (std::string(target) + ".archive"), random.between(20 * KiB, 200 * KiB), random);
        }
        ok &= writeSeeded(root / "Game/Content/Audio/Voice" / lang / "VO_Main.bnk", random.between(1 * MiB, 3 * MiB), random);
    }

    for (const char* ini : {"DefaultEngine.ini", "DefaultGame.ini", "DefaultInput.ini", "DefaultScalability.ini",
                            "DefaultDeviceProfiles.ini", "DefaultGameUserSettings.ini"})
        ok &= writeText(root / "Game/Config" / ini,
                        "[/Script/Engine.Engine]\n; generated for the demo, seed " + std::to_string(seed) +
                            "\nbUseFixedFrameRate=False\nFixedFrameRate=" + std::to_string(random.between(30, 144)) + "\n");

    const char* shaderGroups[] = {"Common", "Lighting", "PostProcess", "Landscape", "Niagara", "Translucency"};
    for (const char* group : shaderGroups) {
        // The number of files is drawn too, so another seed can change the list of files and not
        // only their bytes.
        int count = static_cast<int>(random.between(18, 30));
        for (int i = 0; i < count; ++i)
            ok &= writeSeeded(root / "Engine/Shaders/Private" / group / ("Shader" + std::to_string(i) + ".usf"),
                              random.between(2 * KiB, 48 * KiB), random);
    }
    const char* slate[] = {"Icons", "Fonts", "Cursors", "Common"};
    for (const char* group : slate) {
        int count = static_cast<int>(random.between(10, 20));
        for (int i = 0; i < count; ++i)
            ok &= writeSeeded(root / "Engine/Content/Slate" / group / ("Slate" + std::to_string(i) + ".uasset"),
                              random.between(1 * KiB, 96 * KiB), random);
    }
    for (const char* lib : {"PhysX3_x64.dll", "APEX_Clothing_x64.dll", "nvToolsExt64_1.dll", "libogg_64.dll",
                            "libvorbis_64.dll", "OpenAL32.dll"})
        ok &= writeSeeded(root / "Engine/Binaries/ThirdParty" / lib, random.between(100 * KiB, 2 * MiB), random);
    ok &= writeText(root / "Manifest_NonUFSFiles_Win64.txt", "Game/Binaries/Win64/Game.exe\n");
    return ok;
}

bool drawBanners(const fs::path& folder, int count) {
    fs::create_directories(folder);
    bool ok = true;
    for (int n = 1; n <= count; ++n) {
        GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 460, 240);
        int stride = gdk_pixbuf_get_rowstride(picture);
        guchar* pixels = gdk_pixbuf_get_pixels(picture);
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 460; ++x) {
                guchar* p = pixels + y * stride + x * 3;
                // Diagonal bands 24 pixels wide, shifted by 37 pixels per banner. At the top left
                // corner banner 1 gives 37 / 24 = 1, a plain band, and banner 3 gives 111 / 24 =
                // 4, a lighter one.
                bool stripe = ((x + y + n * 37) / 24) % 2 == 0;
                // 60 * n wraps at 140, so red starts from 90, 150 and 70 for banners 1 to 3 and
                // repeats after seven. It stays within 170 with the stripe, so it fits a byte.
                p[0] = static_cast<guchar>(30 + 60 * n % 140 + (stripe ? 20 : 0));
                p[1] = static_cast<guchar>(40 + x * 120 / 460);
                p[2] = static_cast<guchar>(90 + y * 120 / 240);
            }
        auto file = folder / ("banner" + std::to_string(n) + ".png");
        ok &= gdk_pixbuf_save(picture, file.c_str(), "png", nullptr, nullptr) != FALSE;
        g_object_unref(picture);
    }
    return ok;
}

bool makeNextVersion(const fs::path& from, const fs::path& to) {
    // Creating a hard link fails where the name exists, so the target starts out empty. Whatever
    // it held is deleted, so it must not be or contain the source folder.
    fs::remove_all(to);
    const fs::path pak = "Game/Content/Paks/pakchunk0-WindowsNoEditor.pak";
    const fs::path ini = "Game/Config/DefaultGame.ini";
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        // A chunk index describes the old bytes of its file, so it is not carried over; publishing
        // writes new ones.
        if (!entry.is_regular_file() || entry.path().string().ends_with(".chunks")) continue;
        auto name = entry.path().lexically_relative(from);
        // This also runs for the two files that are not linked, because the stream that later
        // writes the pak creates no folders.
        fs::create_directories((to / name).parent_path());
        // A link shares its data with the source file, so writing through it would alter the old
        // version too. The pak and the ini are therefore written as files of their own.
        if (name != pak && name != ini) fs::create_hard_link(entry.path(), to / name);
    }
    std::ifstream in(from / pak, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    Random random{7};
    for (int i = 0; i < 6; ++i) {
        // For the 120 MiB pak the edits start at 70000 and then every 20 MiB further on. 70000
        // lies past the 64 KiB block at each 4 MiB mark, so they land in holes.
        size_t at = bytes.size() / 6 * size_t(i) + 70000;
        for (size_t k = 0; k < 4096 && at + k < bytes.size(); ++k) bytes[at + k] = static_cast<char>(random.next());
    }
    std::string inserted(1024, '\0');
    for (auto& c : inserted) c = static_cast<char>(random.next());
    // For 120 MiB this is offset 48 MiB. All that follows moves by 1024 bytes, the last three
    // edits included, so equal data is found at new offsets.
    bytes.insert(bytes.size() / 10 * 4, inserted);
    std::ofstream out(to / pak, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bool ok = static_cast<bool>(out);
    std::ifstream iniIn(from / ini);
    std::string text((std::istreambuf_iterator<char>(iniIn)), {});
    return ok && writeText(to / ini, text + "; next version\nbSmoothFrameRate=True\n");
}

}  // namespace

int main(int argc, char** argv) {
    // The flag forms come first because a store with a seed also has four arguments.
    if (argc == 4 && std::string(argv[1]) == "--placeholder-banners") return drawBanners(argv[2], std::atoi(argv[3])) ? 0 : 1;
    if (argc == 4 && std::string(argv[1]) == "--next-version") {
        try {
            return makeNextVersion(argv[2], argv[3]) ? 0 : 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "demo_store: %s\n", e.what());
            return 1;
        }
    }
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s STORE/PATH_OFFSET GAME_EXECUTABLE [SEED]\n"
                             "       %s --next-version STORE/FROM STORE/TO\n"
                             "       %s --placeholder-banners FOLDER COUNT\n", argv[0], argv[0], argv[0]);
        return 2;
    }
    uint64_t seed = argc == 4 ? std::stoull(argv[3]) : 2026;
    // Failure arrives in two ways: false for a stream that could not write, and an exception from
    // the filesystem calls.
    try {
        if (!makeStore(argv[1], argv[2], seed)) {
            std::fprintf(stderr, "demo_store: cannot write the store in %s\n", argv[1]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo_store: %s\n", e.what());
        return 1;
    }
    return 0;
}
