// Reading the recorded calls of a run.
#include "check/boundary/calls.h"

#include <cstdio>
#include <cstring>

namespace qvcheck {

namespace ck = qvrecords::callkeys;

std::uint32_t Surface::Pixel(int x, int y) const {
  const int n = BytesPerPixel();
  std::uint32_t p = 0;
  std::size_t at = (std::size_t(y) * w + x) * n;
  if (at + n <= bytes.size()) std::memcpy(&p, &bytes[at], n);  // little-endian: the low bytes are the pixel
  return p;
}

namespace {

int Channel(std::uint32_t p, std::uint32_t mask) {
  if (mask == 0) return 0;
  int shift = __builtin_ctz(mask), bits = __builtin_popcount(mask);
  int v = static_cast<int>((p & mask) >> shift);
  return bits >= 8 ? v >> (bits - 8) : v << (8 - bits);
}

}  // namespace

void Surface::Rgba(int x, int y, int &r, int &g, int &b, int &a) const {
  std::uint32_t p = Pixel(x, y);
  if (!palette.empty() || bpp == 8) {
    std::uint32_t c = p < palette.size() ? palette[p] : 0;
    r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF, a = 255;
    return;
  }
  r = Channel(p, rmask), g = Channel(p, gmask), b = Channel(p, bmask);
  a = amask ? Channel(p, amask) : 255;
}

std::string Surface::Describe() const {
  char text[160];
  std::snprintf(text, sizeof text, "%d x %d, %d bpp R 0x%x G 0x%x B 0x%x A 0x%x", w, h, bpp, rmask, gmask, bmask,
                amask);
  return text;
}

const Surface *Calls::Find(const qvrecords::Record &r, const char *key) const {
  const std::string *v = r.Find(key);
  if (v == nullptr) return nullptr;
  auto it = surfaces.find(std::strtol(v->c_str(), nullptr, 10));
  return it == surfaces.end() ? nullptr : &it->second;
}

std::vector<const qvrecords::Record *> Calls::Of(const char *kind) const {
  std::vector<const qvrecords::Record *> found;
  for (const qvrecords::Record &r : log)
    if (r.kind == kind) found.push_back(&r);
  return found;
}

Calls LoadCalls(const std::string &run_dir) {
  Calls calls;
  calls.dir = run_dir;
  std::vector<qvrecords::Record> all;
  if (!qvrecords::LoadLog(qvrecords::In(run_dir, qvrecords::kCallsFile), all)) return calls;
  calls.recorded = true;
  qvrecords::Reader read(qvrecords::kCallsFile);
  for (qvrecords::Record &r : all) {
    if (r.kind != qvrecords::calls::kSurface) {
      calls.log.push_back(std::move(r));
      continue;
    }
    Surface s;
    s.id = static_cast<long>(read.Int(r, ck::kId));
    s.w = static_cast<int>(read.Int(r, ck::kW));
    s.h = static_cast<int>(read.Int(r, ck::kH));
    s.bpp = static_cast<int>(read.Int(r, ck::kBpp));
    s.rmask = static_cast<std::uint32_t>(read.Int(r, ck::kRmask, 16));
    s.gmask = static_cast<std::uint32_t>(read.Int(r, ck::kGmask, 16));
    s.bmask = static_cast<std::uint32_t>(read.Int(r, ck::kBmask, 16));
    s.amask = static_cast<std::uint32_t>(read.Int(r, ck::kAmask, 16));
    s.flags = static_cast<std::uint32_t>(read.Int(r, ck::kFlags, 16));
    s.colorkey = static_cast<std::uint32_t>(read.Int(r, ck::kColorKey, 16));
    s.alpha = static_cast<int>(read.Int(r, ck::kAlpha));
    if (const std::string *p = r.Find(ck::kPalette))
      for (std::size_t i = 0; i + 6 <= p->size(); i += 6)
        s.palette.push_back(static_cast<std::uint32_t>(std::strtoul(p->substr(i, 6).c_str(), nullptr, 16)));
    std::string bytes;
    const std::string &file = read.Text(r, ck::kFile);
    if (!qvrecords::ReadText(qvrecords::In(run_dir, file.c_str()), bytes) ||
        bytes.size() != std::size_t(s.w) * s.h * s.BytesPerPixel()) {
      read.Fail("surface " + std::to_string(s.id) + " (" + file + ") is missing or short");
      continue;
    }
    s.bytes.assign(bytes.begin(), bytes.end());
    calls.surfaces[s.id] = std::move(s);
  }
  if (!read.ok()) calls.error = read.error();
  return calls;
}

}  // namespace qvcheck
