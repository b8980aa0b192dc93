/*
 * Paints the sample show's pictures from formulas and writes them, with their frame lists, below
 * the show folder. Paint runs a function over each pixel position and rounds the results to bytes,
 * an imagewriter function encodes the pixels, and Save passes the file to WriteBytes, which
 * creates folders as needed. Captions take a separate path through a small built-in font. Noise
 * and Fractal supply the irregular patterns and depend only on their arguments, so each run paints
 * the same values. A failed write throws and ends the run, leaving the files already written in
 * place.
 */
#include "tools/sampleshow/SampleImages.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "tools/imagewriter/ImageWriter.h"

namespace sampleshow {

namespace {

using imagewriter::Pixels;

void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteBytes(path, std::string(bytes.begin(), bytes.end()));
}

// Clamps before rounding, so painters may overshoot: the dusk sky's red reaches about 298 near the
// glow and is stored as 255. Halves round up, 127.5 to 128.
uint8_t Byte(double v) { return uint8_t(std::lround(std::fmin(255.0, std::fmax(0.0, v)))); }

// Fills every pixel from f(x, y, out), out holding `channels` values 0..255.
Pixels Paint(uint32_t w, uint32_t h, int channels, const std::function<void(double, double, double*)>& f) {
  // c is not cleared between pixels, so f has to set each of the `channels` values on every path.
  // x and y start at 0 and stop one pixel short of 1.
  Pixels p(w, h, channels);
  double c[4];
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      f(double(x) / w, double(y) / h, c);
      for (int k = 0; k < channels; ++k) p.At(x, y)[k] = Byte(c[k]);
    }
  return p;
}

// A smooth value noise in 0..1, repeating every `period` cells, for clouds and stone.
double Noise(double x, double y, int period, uint32_t seed) {
  // Lattice positions wrap into 0..period - 1 before hashing, which is what makes the noise tile.
  // Adding period handles negatives: i = -1 with period 16 gives 15.
  auto hash = [&](int i, int j) {
    uint32_t h = uint32_t((i % period + period) % period) * 73856093u ^ uint32_t((j % period + period) % period) * 19349663u ^ seed;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return double(h & 0xFFFF) / 65535.0;
  };
  const int i = int(std::floor(x)), j = int(std::floor(y));
  const double fx = x - i, fy = y - j;
  // The smoothstep weights have zero slope at both ends of a cell, so no creases show along the
  // lattice lines.
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const double a = hash(i, j) + (hash(i + 1, j) - hash(i, j)) * sx;
  const double b = hash(i, j + 1) + (hash(i + 1, j + 1) - hash(i, j + 1)) * sx;
  return a + (b - a) * sy;
}

// Adds four octaves, each with twice the frequency and half the strength of the one before. The
// period doubles with the coordinates, so the sum still repeats where the first octave does. The
// strengths 0.5, 0.25, 0.125 and 0.0625 add up to 0.9375, and dividing by that brings the result
// back to 0..1.
double Fractal(double x, double y, int period, uint32_t seed) {
  double sum = 0, amp = 0.5;
  for (int o = 0; o < 4; ++o) {
    sum += amp * Noise(x * (1 << o), y * (1 << o), period << o, seed + uint32_t(o));
    amp *= 0.5;
  }
  return sum / 0.9375;
}

// A 5 by 7 pixel font for the captions, one string of 35 '#' or '.' per letter.
const char* Glyph(char c) {
  switch (c) {
    case 'A': return ".###.#...##...#######...##...##...#";
    case 'D': return "####.#...##...##...##...##...#####.";
    case 'E': return "######....#....####.#....#....#####";
    case 'H': return "#...##...##...#######...##...##...#";
    case 'L': return "#....#....#....#....#....#....#####";
    case 'M': return "#...###.###.#.##.#.##...##...##...#";
    case 'N': return "#...###..##.#.##..###...##...##...#";
    case 'O': return ".###.#...##...##...##...##...#.###.";
    case 'P': return "####.#...##...#####.#....#....#....";
    case 'S': return ".#####....#.....###.....#....#####.";
    case 'T': return "#####..#....#....#....#....#....#..";
    case 'W': return "#...##...##...##.#.##.#.###.###...#";
    default: return nullptr;
  }
}

// A caption in letters of `cell` pixels with a soft shadow, on a transparent background.
Pixels Caption(std::string_view text, int cell, uint8_t r, uint8_t g, uint8_t b) {
  // Each letter takes 6 cells, 5 of glyph and 1 of gap, and a border one cell wide surrounds the
  // text. "THE END" at cell 8 gives 352 by 72 pixels.
  const uint32_t w = uint32_t(text.size() * 6 * cell + 2 * cell), h = uint32_t(9 * cell);
  Pixels p(w, h, 4);
  auto ink = [&](int px, int py) {
    // With cell 10, px = 75 gives col 6, the first column of the second letter. The shadow lookup
    // can pass small negative values; division truncates them to 0, so they become -1 and are
    // rejected.
    const int col = px / cell - 1, row = py / cell - 1;
    if (row < 0 || row >= 7 || col < 0) return false;
    const size_t letter = size_t(col / 6);
    if (letter >= text.size() || col % 6 == 5) return false;
    const char* g = Glyph(text[letter]);
    // A character without a glyph, such as the space, simply leaves a gap.
    return g && g[row * 5 + col % 6] == '#';
  };
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* o = p.At(x, y);
      // The letter is tested before its shadow so that it covers it. Pixels that match neither
      // keep the zeros they were created with and stay transparent.
      if (ink(int(x), int(y))) {
        const double shade = 0.75 + 0.25 * (1.0 - double(y) / h);
        o[0] = Byte(r * shade), o[1] = Byte(g * shade), o[2] = Byte(b * shade), o[3] = 255;
      } else if (ink(int(x) - cell / 3, int(y) - cell / 3)) {
        o[0] = o[1] = o[2] = 0, o[3] = 140;
      }
    }
  return p;
}

void LayerImages(const std::string& dir) {
  // Title: PNG with alpha.
  Save(dir + "/images/title.png", imagewriter::WritePng(Caption("SAMPLE SHOW", 10, 255, 220, 120)));
  Save(dir + "/images/theend.png", imagewriter::WritePng(Caption("THE END", 8, 200, 230, 255)));

  // Backdrop: JPEG, a dusk sky over hills, the whole logical screen.
  Save(dir + "/images/dusk.jpg",
       imagewriter::WriteJpeg(Paint(800, 600, 3, [](double x, double y, double* c) {
         // Two sine waves form the skyline. y grows downwards, so a larger y lies inside the hill.
         const double hill = 0.72 + 0.06 * std::sin(x * 9.0) + 0.03 * std::sin(x * 23.0 + 1.0);
         if (y > hill) {
           c[0] = 20, c[1] = 30 + 20 * (y - hill), c[2] = 25;
           return;
         }
         const double glow = std::exp(-((x - 0.7) * (x - 0.7) * 8 + (y - hill) * (y - hill) * 20));
         c[0] = 40 + 200 * y + 120 * glow;
         c[1] = 30 + 90 * y + 80 * glow;
         c[2] = 110 - 40 * y + 30 * glow;
       }), 90));

  // Frame: TGA with alpha, a gold border with rounded inner corners, open in the middle.
  Save(dir + "/images/frame.tga",
       imagewriter::WriteTga(Paint(800, 600, 4, [](double x, double y, double* c) {
         const double px = x * 800, py = y * 600;
         // Distance outside an inner rectangle reaching 360 by 260 pixels from the centre; it is 0
         // within. Measuring it diagonally past the corners rounds them. Alpha is 0 up to 10
         // pixels and full from 16: at px = 773, py = 300 the distance is 13 and alpha about half.
         const double dx = std::fmax(0.0, std::fabs(px - 400) - 360), dy = std::fmax(0.0, std::fabs(py - 300) - 260);
         const double d = std::sqrt(dx * dx + dy * dy);
         const double a = std::fmin(1.0, std::fmax(0.0, (d - 10) / 6));
         c[0] = 200, c[1] = 160, c[2] = 60, c[3] = 255 * a;
       })));

  // Grey: a one-channel PNG of soft light rays, drawn additively over the scene.
  Save(dir + "/images/rays.png",
       imagewriter::WritePng(Paint(800, 600, 1, [](double x, double y, double* c) {
         const double a = std::atan2(y - 0.1, x - 0.5);
         // The whole number 14 lets the wave meet itself where atan2 jumps from pi to -pi; a
         // fraction would leave a visible seam. Squaring the ray below narrows the bright bands.
         const double ray = 0.5 + 0.5 * std::sin(a * 14.0);
         c[0] = 90 * ray * ray * std::exp(-y * 2.5);
       })));

  // Frame sequence, fps form: a bar sweeping across eight frames.
  std::string fps = "fps = 8\n";
  for (int f = 0; f < 8; ++f) {
    // The list stores this name relative to the show folder, not to the list's own folder; only
    // Save adds dir.
    const std::string name = "images/sweep" + std::to_string(f) + ".png";
    Save(dir + "/" + name, imagewriter::WritePng(Paint(256, 32, 4, [f](double x, double, double* c) {
           // The bar is an eighth of the width. The test is strict, so frame 2 lights pixels 65 to
           // 95, pixel 64 being exactly 0.5 away.
           const double d = std::fabs(x * 8 - (f + 0.5));
           c[0] = 120, c[1] = 220, c[2] = 255, c[3] = d < 0.5 ? 230 : 60;
         })));
    fps += name + "\n";
  }
  WriteBytes(dir + "/images/sweep.seq", fps);

  // Frame sequence, timed form: a beacon that blinks red, dark, red, amber.
  const double colours[4][3] = {{255, 40, 20}, {40, 0, 0}, {255, 40, 20}, {255, 170, 20}};
  std::string timed = "# beacon: time in ms, then the frame\n";
  const int times[4] = {0, 300, 450, 750};
  for (int f = 0; f < 4; ++f) {
    const std::string name = "images/beacon" + std::to_string(f) + ".png";
    Save(dir + "/" + name, imagewriter::WritePng(Paint(64, 64, 4, [&](double x, double y, double* c) {
           const double d = std::hypot(x - 0.5, y - 0.5) * 2;
           for (int k = 0; k < 3; ++k) c[k] = colours[f][k];
           // Fades to 0 on the circle touching the image's edges; fmax keeps the corners, where d
           // exceeds 1, at 0.
           c[3] = 255 * std::fmax(0.0, 1 - d * d);
         })));
    timed += std::to_string(times[f]) + " " + name + "\n";
  }
  WriteBytes(dir + "/images/beacon.seq", timed);
}

void SceneTextures(const std::string& dir) {
  const std::string t = dir + "/textures/";
  Save(t + "sky.jpg", imagewriter::WriteJpeg(Paint(256, 256, 3, [](double x, double y, double* c) {
         // The image spans 4 noise cells and the period is 4, so the sky tiles without a seam.
         // Noise below 0.45 stays clear blue; 0.75 gives v = 0.66 and the colour 176, 202, 230.
         const double cloud = Fractal(x * 4, y * 4, 4, 7);
         const double v = std::fmax(0.0, cloud - 0.45) * 2.2;
         c[0] = 70 + 160 * v, c[1] = 110 + 140 * v, c[2] = 190 + 60 * v;
       })));
  Save(t + "ground.jpg", imagewriter::WriteJpeg(Paint(256, 256, 3, [](double x, double y, double* c) {
         // Four tiles a side, an even number, keep the chequer going across repeats. The grout
         // lies only on each tile's left and top edge, 3 of its 64 pixels, so neighbours share one
         // line.
         const bool tile = (int(x * 4) + int(y * 4)) % 2 == 0;
         const double grout = (std::fmod(x * 4, 1.0) < 0.04 || std::fmod(y * 4, 1.0) < 0.04) ? 0.4 : 1.0;
         const double base = tile ? 190 : 120;
         c[0] = base * grout, c[1] = base * 0.9 * grout, c[2] = base * 0.75 * grout;
       })));
  Save(t + "detail.png", imagewriter::WritePng(Paint(128, 128, 1, [](double x, double y, double* c) {
         c[0] = 160 + 95 * Fractal(x * 8, y * 8, 8, 3);
       })));
  Save(t + "lightmap.png", imagewriter::WritePng(Paint(128, 128, 1, [](double x, double y, double* c) {
         double v = 0.35;
         for (int k = 0; k < 4; ++k) {
           // Four pools of light sit a quarter turn apart on a circle of radius 0.3. Each centre
           // exceeds 1 (0.35 + 0.8) and is cut off below.
           const double cx = 0.5 + 0.3 * std::cos(k * M_PI / 2 + 0.6), cy = 0.5 + 0.3 * std::sin(k * M_PI / 2 + 0.6);
           v += 0.8 * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) * 40);
         }
         c[0] = 255 * std::fmin(1.0, v);
       })));
  // Stone: the diffuse, a normal map from the same height field, and a specular map.
  auto height = [](double x, double y) {
    // Joints have height 0 and bricks 0.7 to 1. Odd rows shift by half a brick: joints start at x
    // = 0, 0.25 and so on in even rows, at 0.125, 0.375 in odd ones.
    const double brick = (std::fmod(y * 8, 1.0) < 0.1 || std::fmod(x * 4 + (int(y * 8) % 2) * 0.5, 1.0) < 0.05) ? 0.0 : 1.0;
    return brick * (0.7 + 0.3 * Fractal(x * 16, y * 16, 16, 11));
  };
  Save(t + "stone.jpg", imagewriter::WriteJpeg(Paint(256, 256, 3, [&](double x, double y, double* c) {
         const double h = height(x, y);
         c[0] = 60 + 130 * h, c[1] = 55 + 110 * h, c[2] = 50 + 90 * h;
       })));
  Save(t + "stone_n.png", imagewriter::WritePng(Paint(256, 256, 3, [&](double x, double y, double* c) {
         const double e = 1.0 / 256;
         // Slopes come from the pixels on either side, so the normal leans towards lower ground.
         // Heights 1 on the left and 0.7 on the right, level in y, give nx = 1.2 and the colour
         // 225, 128, 209.
         const double nx = (height(x - e, y) - height(x + e, y)) * 4, ny = (height(x, y - e) - height(x, y + e)) * 4;
         const double len = std::sqrt(nx * nx + ny * ny + 1);
         c[0] = 127.5 + 127.5 * nx / len, c[1] = 127.5 + 127.5 * ny / len, c[2] = 127.5 + 127.5 / len;
       })));
  Save(t + "stone_s.jpg", imagewriter::WriteJpeg(Paint(256, 256, 3, [&](double x, double y, double* c) {
         // Squaring widens the contrast: joints store 0, bricks 125 to 255.
         c[0] = c[1] = c[2] = 255 * height(x, y) * height(x, y);
       })));
  Save(t + "env.jpg", imagewriter::WriteJpeg(Paint(128, 128, 3, [](double x, double y, double* c) {
         const double horizon = std::exp(-(y - 0.5) * (y - 0.5) * 30);
         c[0] = 40 + 200 * horizon + 60 * x, c[1] = 60 + 170 * horizon, c[2] = 120 + 120 * (1 - y);
       })));
  Save(t + "flare.png", imagewriter::WritePng(Paint(64, 64, 4, [](double x, double y, double* c) {
         const double d = std::hypot(x - 0.5, y - 0.5) * 2;
         // Colour falls off together with alpha, so the rim is black as well as transparent and
         // adding the picture to a scene shows no square edge.
         const double v = std::fmax(0.0, 1 - d) * std::fmax(0.0, 1 - d);
         c[0] = 255 * v, c[1] = 230 * v, c[2] = 170 * v, c[3] = 255 * v;
       })));
  // The animated screen: four TGA frames and the frame list beside them, which also
  // animates the frame shown and scrolls the picture.
  // The texture's own file, used where the frame list is not found, is the first frame.
  for (int f = -1; f < 4; ++f)
    Save(t + "screen" + (f < 0 ? std::string() : std::to_string(f)) + ".tga", imagewriter::WriteTga(Paint(64, 64, 3, [f](double x, double y, double* c) {
           const int k = f < 0 ? 0 : f;
           // The ring's radius grows by 0.1 per frame, from 0.1 to 0.4. Odd frames also add red,
           // so neighbouring frames differ in colour too.
           const double ring = std::fabs(std::hypot(x - 0.5, y - 0.5) - 0.1 * (k + 1));
           const double v = ring < 0.04 ? 1.0 : 0.15;
           c[0] = 40 + 200 * v * (k % 2), c[1] = 200 * v, c[2] = 80 + 170 * v;
         })));
  // The image count and names have to match the files saved by the loop above. The paths start at
  // the show folder, as in the lists for the layer images.
  WriteBytes(t + "screen.seq",
             "images = 4\ni0 = textures/screen0.tga\ni1 = textures/screen1.tga\n"
             "i2 = textures/screen2.tga\ni3 = textures/screen3.tga\n"
             "animations = 2\n"
             "a0.field = Active Image\na0.looping = 1\na0.keyframes = 2\na0.kf0 = 0 0\na0.kf1 = 2000 8\n"
             "a1.field = Tex V Offset\na1.looping = 1\na1.keyframes = 2\na1.kf0 = 0 0\na1.kf1 = 4000 1\n");
}

}  // namespace

void WriteBytes(const std::string& path, const std::string& data) {
  const std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), std::streamsize(data.size()));
  // Closing flushes the buffered data, so the test has to follow it to catch a late failure such
  // as a full disk. A file that could not be opened ends in the same throw.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteSampleImages(const std::string& showDir) {
  LayerImages(showDir);
  SceneTextures(showDir);
}

}  // namespace sampleshow
