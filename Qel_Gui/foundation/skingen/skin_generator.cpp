// Draws the default skin "skin1" and the built-in images of the program.
//
//   skin_generator <skin folder> <resources source file>
//
// writes main_skin.bmp, the button faces Btn_<face>_<state>.bmp and skin_config.ini into the
// skin folder, and a C++ source with the built-in images (BuiltinResources.h). Everything is
// drawn here from simple shapes and a small pixel font, so the output is the same on every run.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Colour = std::uint32_t;  // 0x00BBGGRR
constexpr Colour kKey = 0xFF00FF;

constexpr Colour Rgb(int r, int g, int b) {
    return static_cast<Colour>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
int R(Colour c) { return static_cast<int>(c & 0xFF); }
int G(Colour c) { return static_cast<int>((c >> 8) & 0xFF); }
int B(Colour c) { return static_cast<int>((c >> 16) & 0xFF); }
Colour Mix(Colour a, Colour b, double t) {
    auto m = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return Rgb(m(R(a), R(b)), m(G(a), G(b)), m(B(a), B(b)));
}

struct Canvas {
    int w, h;
    std::vector<Colour> px;
    Canvas(int width, int height, Colour fill) : w(width), h(height), px(static_cast<size_t>(width) * height, fill) {}
    void Set(int x, int y, Colour c) {
        if (x >= 0 && y >= 0 && x < w && y < h) px[static_cast<size_t>(y) * w + x] = c;
    }
    Colour Get(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
    void Fill(int l, int t, int r, int b, Colour c) {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) Set(x, y, c);
    }
    void GradientV(int l, int t, int r, int b, Colour top, Colour bottom) {
        for (int y = t; y < b; ++y) {
            const Colour c = Mix(top, bottom, b - t > 1 ? static_cast<double>(y - t) / (b - t - 1) : 0.0);
            for (int x = l; x < r; ++x) Set(x, y, c);
        }
    }
    void HLine(int l, int r, int y, Colour c) { Fill(l, y, r, y + 1, c); }
    void VLine(int x, int t, int b, Colour c) { Fill(x, t, x + 1, b, c); }
    // A sunken (or raised) frame one pixel wide.
    void Frame(int l, int t, int r, int b, Colour topLeft, Colour bottomRight) {
        HLine(l, r, t, topLeft);
        VLine(l, t, b, topLeft);
        HLine(l, r, b - 1, bottomRight);
        VLine(r - 1, t, b, bottomRight);
    }
    void Disc(double cx, double cy, double radius, Colour c) {
        for (int y = static_cast<int>(cy - radius - 1); y <= static_cast<int>(cy + radius + 1); ++y)
            for (int x = static_cast<int>(cx - radius - 1); x <= static_cast<int>(cx + radius + 1); ++x)
                if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= radius) Set(x, y, c);
    }
    // Key colour outside a rounded outline of the given radius, and a border on its edge.
    void RoundCorners(int radius, Colour border) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double cx = x < radius ? radius : (x >= w - radius ? w - radius : x + 0.5);
                const double cy = y < radius ? radius : (y >= h - radius ? h - radius : y + 0.5);
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                const bool corner = (x < radius || x >= w - radius) && (y < radius || y >= h - radius);
                if (corner && d > radius) Set(x, y, kKey);
                else if ((corner && d > radius - 1.2) || x == 0 || y == 0 || x == w - 1 || y == h - 1) {
                    if (border != kKey) Set(x, y, border);
                }
            }
    }
};

// A 5 x 7 pixel font for the few texts the artwork shows.
const std::map<char, std::vector<std::string>>& Font() {
    static const std::map<char, std::vector<std::string>> font = {
        {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
        {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
        {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
        {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
        {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
        {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
        {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
        {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
        {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
        {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
        {'a', {"     ", "     ", " ### ", "    #", " ####", "#   #", " ####"}},
        {'c', {"     ", "     ", " ### ", "#    ", "#    ", "#   #", " ### "}},
        {'d', {"    #", "    #", " ####", "#   #", "#   #", "#   #", " ####"}},
        {'e', {"     ", "     ", " ### ", "#   #", "#####", "#    ", " ### "}},
        {'h', {"#    ", "#    ", "# ## ", "##  #", "#   #", "#   #", "#   #"}},
        {'m', {"     ", "     ", "## # ", "# # #", "# # #", "# # #", "# # #"}},
        {'o', {"     ", "     ", " ### ", "#   #", "#   #", "#   #", " ### "}},
        {'p', {"     ", "#### ", "#   #", "#   #", "#### ", "#    ", "#    "}},
        {'r', {"     ", "     ", "# ## ", "##  #", "#    ", "#    ", "#    "}},
        {'t', {"  #  ", "  #  ", "#####", "  #  ", "  #  ", "  #  ", "   ##"}},
        {'?', {" ### ", "#   #", "    #", "   # ", "  #  ", "     ", "  #  "}},
        {' ', {"     ", "     ", "     ", "     ", "     ", "     ", "     "}},
    };
    return font;
}

int TextWidth(const std::string& text, int scale) { return static_cast<int>(text.size()) * 6 * scale - scale; }

void Text(Canvas& c, int x, int y, const std::string& text, Colour colour, int scale, bool bold) {
    for (char ch : text) {
        const auto it = Font().find(ch);
        if (it != Font().end())
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (it->second[static_cast<size_t>(row)][static_cast<size_t>(col)] == '#') {
                        c.Fill(x + col * scale, y + row * scale, x + (col + 1) * scale + (bold ? 1 : 0),
                               y + (row + 1) * scale, colour);
                    }
        x += 6 * scale;
    }
}

// ---- the main image ----

Canvas MainImage() {
    const int w = 422, h = 162;
    Canvas c(w, h, 0);
    c.GradientV(0, 0, w, h, Rgb(60, 68, 88), Rgb(26, 30, 40));
    // Title strip with the product's name and its record dot.
    c.GradientV(0, 0, w, 30, Rgb(84, 96, 122), Rgb(50, 58, 76));
    c.HLine(0, w, 30, Rgb(20, 24, 32));
    c.HLine(0, w, 31, Rgb(92, 104, 130));
    c.Disc(17, 15, 6, Rgb(120, 20, 20));
    c.Disc(17, 15, 5, Rgb(220, 48, 44));
    c.Disc(15.5, 13.5, 1.6, Rgb(255, 160, 150));
    Text(c, 30, 11, "CORVASSO", Rgb(226, 232, 244), 1, true);
    // The display panel: file information, status and progress.
    c.GradientV(14, 35, 408, 116, Rgb(14, 22, 30), Rgb(24, 36, 46));
    c.Frame(13, 34, 409, 117, Rgb(10, 12, 18), Rgb(104, 116, 140));
    c.Frame(19, 95, 381, 111, Rgb(8, 12, 16), Rgb(70, 84, 104));
    c.Fill(20, 96, 380, 110, Rgb(30, 40, 52));
    c.Disc(397, 44.5, 3.5, Rgb(220, 48, 44));
    Text(c, 370, 41, "REC", Rgb(150, 60, 60), 1, false);
    // Faint scale marks under the progress groove.
    for (int x = 20; x <= 380; x += 36) c.VLine(x, 112, 115, Rgb(60, 74, 92));
    // The button bar.
    c.HLine(10, w - 10, 118, Rgb(12, 16, 22));
    c.HLine(10, w - 10, 119, Rgb(84, 96, 118));
    c.RoundCorners(9, Rgb(118, 130, 158));
    return c;
}

// ---- the buttons ----

enum State { kIn, kOut, kDown, kDisable };
const char* const kStateNames[] = {"in", "out", "down", "disable"};

struct Look {
    Colour top, bottom, border, ink;
};
Look LookOf(State s) {
    switch (s) {
        case kIn: return {Rgb(118, 136, 170), Rgb(68, 80, 106), Rgb(150, 182, 240), Rgb(255, 255, 255)};
        case kDown: return {Rgb(36, 42, 56), Rgb(66, 76, 98), Rgb(18, 20, 28), Rgb(196, 208, 228)};
        case kDisable: return {Rgb(72, 76, 84), Rgb(56, 60, 66), Rgb(52, 54, 60), Rgb(118, 122, 130)};
        default: return {Rgb(90, 102, 130), Rgb(52, 60, 78), Rgb(24, 28, 38), Rgb(224, 230, 242)};
    }
}

enum Glyph { kGlyphHome, kGlyphLoad, kGlyphBatch, kGlyphRecord, kGlyphStop, kGlyphMin, kGlyphInfo, kGlyphClose };

void DrawGlyph(Canvas& c, Glyph g, int x, int y, Colour ink, State s) {
    const Colour red = s == kDisable ? Rgb(120, 90, 90) : (s == kIn ? Rgb(255, 80, 72) : Rgb(226, 52, 46));
    switch (g) {
        case kGlyphHome:
            for (int i = 0; i < 6; ++i) c.HLine(x + 5 - i, x + 6 + i, y + i, ink);
            c.Fill(x + 1, y + 6, x + 10, y + 11, ink);
            c.Fill(x + 4, y + 8, x + 7, y + 11, Rgb(40, 48, 64));
            break;
        case kGlyphLoad:
            c.Fill(x + 4, y, x + 7, y + 6, ink);
            for (int i = 0; i < 5; ++i) c.HLine(x + 1 + i, x + 10 - i, y + 6 + i, ink);
            c.HLine(x, x + 11, y + 11, ink);
            break;
        case kGlyphBatch:
            for (int i = 0; i < 3; ++i) c.Fill(x + i * 2, y + i * 4, x + 8 + i * 2, y + 3 + i * 4, ink);
            break;
        case kGlyphRecord: c.Disc(x + 5.5, y + 5.5, 5, red); break;
        case kGlyphStop: c.Fill(x + 1, y + 1, x + 10, y + 10, ink); break;
        case kGlyphMin: c.Fill(x, y + 7, x + 10, y + 10, ink); break;
        case kGlyphInfo: Text(c, x + 2, y + 1, "?", ink, 1, true); break;
        case kGlyphClose:
            for (int i = 0; i < 9; ++i) {
                c.Fill(x + i, y + i, x + i + 2, y + i + 1, ink);
                c.Fill(x + 8 - i, y + i, x + 10 - i, y + i + 1, ink);
            }
            break;
    }
}

Canvas Button(int w, int h, State s, Glyph glyph, const std::string& label) {
    const Look look = LookOf(s);
    Canvas c(w, h, 0);
    c.GradientV(0, 0, w, h, look.top, look.bottom);
    if (s != kDown && s != kDisable) c.HLine(2, w - 2, 1, Mix(look.top, Rgb(255, 255, 255), 0.35));
    const int shift = s == kDown ? 1 : 0;
    if (label.empty()) {
        DrawGlyph(c, glyph, (w - 10) / 2 + shift, (h - 11) / 2 + shift, look.ink, s);
    } else {
        const int textW = TextWidth(label, 1) + 1;
        const int total = 11 + 4 + textW;
        const int x = (w - total) / 2 + shift;
        DrawGlyph(c, glyph, x, (h - 11) / 2 + shift, look.ink, s);
        Text(c, x + 15, (h - 7) / 2 + shift, label, look.ink, 1, true);
    }
    c.RoundCorners(4, look.border);
    return c;
}

// ---- small images of the program ----

Canvas SmallIcon(Glyph glyph) {
    Canvas c(16, 16, kKey);
    // A dark outline under the light glyph keeps it visible on any background.
    Canvas shadow(16, 16, kKey);
    DrawGlyph(shadow, glyph, 3, 3, Rgb(16, 20, 28), kOut);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (shadow.Get(x, y) != kKey)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) c.Set(x + dx, y + dy, Rgb(16, 20, 28));
    DrawGlyph(c, glyph, 3, 3, Rgb(236, 240, 248), kOut);
    return c;
}

Canvas DialogIcon() {
    Canvas c(32, 32, 0);
    c.GradientV(0, 0, 32, 32, Rgb(88, 140, 220), Rgb(34, 62, 120));
    c.Fill(13, 5, 19, 16, Rgb(240, 244, 250));
    for (int i = 0; i < 8; ++i) c.HLine(8 + i, 24 - i, 16 + i, Rgb(240, 244, 250));
    c.Disc(24, 25, 5, Rgb(120, 20, 20));
    c.Disc(24, 25, 4, Rgb(232, 56, 48));
    c.RoundCorners(6, Rgb(20, 36, 70));
    return c;
}

Canvas CheckImages() {
    Canvas c(48, 16, kKey);
    for (int image = 1; image <= 2; ++image) {
        const int x0 = image * 16;
        c.Fill(x0 + 2, 2, x0 + 14, 14, Rgb(255, 255, 255));
        c.Frame(x0 + 1, 1, x0 + 15, 15, Rgb(112, 112, 112), Rgb(112, 112, 112));
        if (image == 2) {
            const int pts[][2] = {{4, 8}, {5, 9}, {6, 10}, {7, 9}, {8, 8}, {9, 7}, {10, 6}, {11, 5}};
            for (const auto& p : pts) c.Fill(x0 + p[0], p[1], x0 + p[0] + 1, p[1] + 2, Rgb(24, 24, 24));
        }
    }
    return c;
}

// ---- output ----

bool WriteBmp(const std::string& path, const Canvas& c) {
    const int rowBytes = (c.w * 3 + 3) & ~3;
    const std::uint32_t dataSize = static_cast<std::uint32_t>(rowBytes) * c.h;
    std::vector<unsigned char> out;
    auto u16 = [&out](std::uint32_t v) {
        out.push_back(static_cast<unsigned char>(v));
        out.push_back(static_cast<unsigned char>(v >> 8));
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    out.push_back('B');
    out.push_back('M');
    u32(54 + dataSize);
    u32(0);
    u32(54);
    u32(40);
    u32(static_cast<std::uint32_t>(c.w));
    u32(static_cast<std::uint32_t>(c.h));
    u16(1);
    u16(24);
    u32(0);
    u32(dataSize);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (int y = c.h - 1; y >= 0; --y) {
        for (int x = 0; x < c.w; ++x) {
            const Colour p = c.Get(x, y);
            out.push_back(static_cast<unsigned char>(B(p)));
            out.push_back(static_cast<unsigned char>(G(p)));
            out.push_back(static_cast<unsigned char>(R(p)));
        }
        for (int pad = c.w * 3; pad < rowBytes; ++pad) out.push_back(0);
    }
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(f);
}

std::string ConfigText() {
    std::ostringstream s;
    auto rect = [&s](const char* section, int l, int r, int t, int b) {
        s << "[" << section << "]\r\nnLeft=" << l << "\r\nnRight=" << r << "\r\nnTop=" << t << "\r\nnBottom=" << b
          << "\r\n\r\n";
    };
    auto colour = [&s](const char* section, int r, int g, int b) {
        s << "[" << section << "]\r\nR=" << r << "\r\nG=" << g << "\r\nB=" << b << "\r\n\r\n";
    };
    s << "; skin1: the default skin of Corvasso\r\n\r\n";
    rect("skin_clip", 0, 0, 0, 0);
    colour("background", 255, 0, 255);
    colour("Progress_Background", 30, 40, 52);
    colour("Progress", 0, 90, 190);  // dark enough for the white percentage over it
    colour("Progress_Text", 255, 255, 255);
    for (const char* button : {"Load", "Batch", "Start"}) {
        colour((std::string(button) + "_Focus_clr").c_str(), 123, 170, 255);
        colour((std::string(button) + "_In_clr").c_str(), 123, 170, 255);
        colour((std::string(button) + "_Out_clr").c_str(), 0, 93, 132);
    }
    colour("Fileinfo_clr", 150, 220, 170);
    colour("Tips_clr", 190, 215, 240);
    colour("List_background", 255, 255, 255);
    colour("List_text", 0, 0, 0);
    s << "[Text_File_Info]\r\nFont=Arial\r\n\r\n";
    rect("Button_Min", 350, 370, 5, 25);
    rect("Button_Help", 372, 392, 5, 25);
    rect("Button_Close", 394, 414, 5, 25);
    rect("Button_Home", 18, 114, 126, 148);
    rect("Button_Load", 190, 246, 126, 148);
    rect("Button_Batch", 260, 316, 126, 148);
    rect("Button_Convert", 320, 376, 126, 148);
    rect("Static_DynaInfo", 24, 400, 58, 92);
    rect("Static_FileInfo", 24, 360, 40, 54);
    rect("Static_ProgBar", 20, 380, 96, 110);
    rect("List", 18, 300, 50, 300);
    return s.str();
}

void WriteResource(std::ostream& out, int id, const Canvas& c) {
    out << "const std::uint32_t kImage" << id << "[] = {";
    for (size_t i = 0; i < c.px.size(); ++i) {
        if (i % 12 == 0) out << "\n   ";
        char buf[16];
        std::snprintf(buf, sizeof buf, " 0x%06X,", static_cast<unsigned>(c.px[i]));
        out << buf;
    }
    out << "\n};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: skin_generator <skin folder> <resources source>\n");
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = WriteBmp(folder + "/main_skin.bmp", MainImage());
    struct Face {
        const char* name;
        int w, h;
        Glyph glyph;
        const char* label;
    };
    const Face faces[] = {{"home", 96, 22, kGlyphHome, "Home"},      {"load", 56, 22, kGlyphLoad, "Load"},
                          {"batch", 56, 22, kGlyphBatch, "Batch"},   {"convert", 56, 22, kGlyphRecord, "Start"},
                          {"stop", 56, 22, kGlyphStop, "Stop"},      {"min", 20, 20, kGlyphMin, ""},
                          {"info", 20, 20, kGlyphInfo, ""},          {"close", 20, 20, kGlyphClose, ""}};
    for (const Face& f : faces)
        for (int s = 0; s < 4; ++s)
            ok = WriteBmp(folder + "/Btn_" + f.name + "_" + kStateNames[s] + ".bmp",
                          Button(f.w, f.h, static_cast<State>(s), f.glyph, f.label)) &&
                 ok;
    {
        std::ofstream ini(folder + "/skin_config.ini", std::ios::binary | std::ios::trunc);
        ini << ConfigText();
        ok = static_cast<bool>(ini) && ok;
    }
    std::ofstream src(argv[2], std::ios::trunc);
    src << "// Generated by skin_generator; do not edit.\n#include \"BuiltinResources.h\"\n\nnamespace {\n\n";
    const std::pair<int, Canvas> images[] = {{124, DialogIcon()},           {125, MainImage()},
                                             {126, SmallIcon(kGlyphInfo)},  {127, SmallIcon(kGlyphClose)},
                                             {136, SmallIcon(kGlyphMin)},   {149, CheckImages()}};
    for (const auto& [id, canvas] : images) WriteResource(src, id, canvas);
    src << "const BuiltinImage kImages[] = {\n";
    for (const auto& [id, canvas] : images)
        src << "    {" << id << ", " << canvas.w << ", " << canvas.h << ", kImage" << id << "},\n";
    src << "};\n\n}  // namespace\n\nconst BuiltinImage* FindBuiltinImage(int id) {\n"
           "    for (const BuiltinImage& image : kImages)\n        if (image.id == id) return &image;\n"
           "    return nullptr;\n}\n";
    ok = static_cast<bool>(src) && ok;
    return ok ? 0 : 1;
}
