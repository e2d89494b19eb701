#include "image_builder.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

struct writer {
  std::vector<std::uint8_t> &out;

  std::size_t size() const { return out.size(); }
  void u8(std::uint8_t v) { out.push_back(v); }
  void u16(std::uint16_t v) { u8(static_cast<std::uint8_t>(v)), u8(static_cast<std::uint8_t>(v >> 8)); }
  void u32(std::uint32_t v) { u16(static_cast<std::uint16_t>(v)), u16(static_cast<std::uint16_t>(v >> 16)); }
  void u64(std::uint64_t v) { u32(static_cast<std::uint32_t>(v)), u32(static_cast<std::uint32_t>(v >> 32)); }
  void zeros(std::size_t n) { out.insert(out.end(), n, 0); }
  void pad_to(std::size_t n) { if (out.size() < n) zeros(n - out.size()); }
  void align4() { pad_to((out.size() + 3) & ~std::size_t{3}); }
  void text(const char *s, std::size_t width) {  // fixed-width field, NUL padded
    std::size_t i = 0;
    for (; s[i] != '\0' && i < width; ++i) u8(static_cast<std::uint8_t>(s[i]));
    zeros(width - i);
  }
  void put32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void put16(std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v), out[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
};

// One node of a version block: length, value length, type, UTF-16 key,
// value, children, each on a 4-byte boundary.
std::vector<std::uint8_t> version_node(const char *key, std::uint16_t type, const std::vector<std::uint8_t> &value,
                                       std::uint16_t value_length, const std::vector<std::uint8_t> &children) {
  std::vector<std::uint8_t> out;
  writer w{out};
  w.u16(0);
  w.u16(value_length);
  w.u16(type);
  for (const char *p = key; *p != '\0'; ++p) w.u16(static_cast<std::uint8_t>(*p));
  w.u16(0);
  w.align4();
  out.insert(out.end(), value.begin(), value.end());
  if (!children.empty()) {
    w.align4();
    out.insert(out.end(), children.begin(), children.end());
  }
  w.put16(0, static_cast<std::uint16_t>(out.size()));
  return out;
}

std::vector<std::uint8_t> utf16z(const char *s) {
  std::vector<std::uint8_t> out;
  writer w{out};
  for (; *s != '\0'; ++s) w.u16(static_cast<std::uint8_t>(*s));
  w.u16(0);
  return out;
}

std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t> &b) {
  while (a.size() % 4 != 0) a.push_back(0);
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::uint8_t> fixed_info(std::uint32_t ms, std::uint32_t ls) {
  std::vector<std::uint8_t> out;
  writer w{out};
  for (std::uint32_t v : {0xFEEF04BDu, 0x00010000u, ms, ls, ms, ls, 0x3Fu, 0u, 0x00040004u, 2u, 0u, 0u, 0u}) w.u32(v);
  return out;
}

std::vector<std::uint8_t> version_block(std::uint32_t ms, std::uint32_t ls, bool translation) {
  auto file_version = utf16z("1.2.3.4");
  auto strings = version_node(
      "StringFileInfo", 1, {}, 0,
      version_node("040904B0", 1, {}, 0,
                   version_node("FileVersion", 1, file_version, static_cast<std::uint16_t>(file_version.size() / 2), {})));
  std::vector<std::uint8_t> children = strings;
  if (translation) {
    std::vector<std::uint8_t> lang;
    writer w{lang};
    w.u16(0x0409);
    w.u16(0x04B0);
    children = concat(children, version_node("VarFileInfo", 1, {}, 0, version_node("Translation", 0, lang, 4, {})));
  }
  return version_node("VS_VERSION_INFO", 0, fixed_info(ms, ls), 52, children);
}

}  // namespace

built_image make_pe(pe_kind kind, pe_resources resources, std::uint32_t ms, std::uint32_t ls) {
  built_image img;
  writer w{img.bytes};
  const bool plus = kind == pe_kind::pe32_plus;
  constexpr std::uint32_t kText = 0x1000, kRsrc = 0x2000, kRsrcRaw = 0x400;

  // DOS header.
  w.u16(0x5A4D);
  w.pad_to(0x3C);
  img.nt_offset_field = w.size();
  w.u32(0x40);
  w.pad_to(0x40);

  // PE signature and file header.
  w.u32(0x00004550);
  w.u16(plus ? 0x8664 : 0x014C);
  img.section_count_field = w.size();
  w.u16(2);
  w.zeros(12);
  img.optional_size_field = w.size();
  const std::uint16_t optional_size = plus ? 240 : 224;
  w.u16(optional_size);
  w.u16(0x2102);

  // Optional header: only what identifies it and the data directories matter here.
  const std::size_t optional = w.size();
  w.u16(plus ? 0x20B : 0x10B);
  w.pad_to(optional + (plus ? 108 : 92));
  img.directory_count_field = w.size();
  w.u32(16);
  const std::size_t directories = w.size();
  w.zeros(16 * 8);
  img.resource_dir_field = directories + 2 * 8;

  // Section table: a code section that maps nothing of interest, then .rsrc.
  w.text(".text", 8);
  w.u32(0x10), w.u32(kText), w.u32(0x200), w.u32(0x200);
  w.zeros(12), w.u32(0x60000020);
  img.rsrc_section_header = w.size();
  w.text(".rsrc", 8);
  const std::size_t rsrc_sizes = w.size();
  w.zeros(16);
  w.zeros(12), w.u32(0x40000040);

  w.pad_to(0x200);
  w.zeros(0x200);  // .text data

  if (resources == pe_resources::no_resource_directory) {
    w.zeros(16);  // a .rsrc section that the directory does not name
    w.put32(rsrc_sizes, 16), w.put32(rsrc_sizes + 4, kRsrc), w.put32(rsrc_sizes + 8, 16), w.put32(rsrc_sizes + 12, kRsrcRaw);
    img.record_end = w.size();
    return img;
  }

  // Resource tree: type -> name -> language -> data entry -> data.
  const bool version = resources != pe_resources::other_type_only;
  auto entry_dir = [&](std::uint32_t id, std::uint32_t target) {
    w.zeros(12), w.u16(0), w.u16(1);
    w.u32(id), w.u32(target);
  };
  img.resource_root = w.size();
  w.zeros(12), w.u16(0), w.u16(1);
  img.type_entry = w.size();
  w.u32(version ? 16 : 24), w.u32(0x80000018);
  entry_dir(1, 0x80000030);
  entry_dir(0x0409, 0x48);
  img.data_entry = w.size();
  std::vector<std::uint8_t> data = version ? version_block(ms, ls, resources == pe_resources::version)
                                           : std::vector<std::uint8_t>(32, 'x');
  w.u32(kRsrc + 0x58), w.u32(static_cast<std::uint32_t>(data.size())), w.u32(0), w.u32(0);
  img.record = w.size();
  img.fixed_info = img.record + 40;
  img.bytes.insert(img.bytes.end(), data.begin(), data.end());
  img.record_end = w.size();

  const auto rsrc_size = static_cast<std::uint32_t>(img.record_end - kRsrcRaw);
  w.put32(rsrc_sizes, rsrc_size), w.put32(rsrc_sizes + 4, kRsrc);
  w.put32(rsrc_sizes + 8, rsrc_size), w.put32(rsrc_sizes + 12, kRsrcRaw);
  w.put32(img.resource_dir_field, kRsrc), w.put32(img.resource_dir_field + 4, rsrc_size);
  return img;
}

built_image make_elf(bool wide, bool with_record, std::uint32_t ms, std::uint32_t ls) {
  built_image img;
  writer w{img.bytes};
  const std::size_t header_size = wide ? 64 : 52, entry_size = wide ? 64 : 40;

  // Layout: header, name table, record, section headers (null, names, record).
  const char names[] = "\0.shstrtab\0.kvt_version\0.other\0";
  const std::uint32_t names_name = 1, record_name = with_record ? 11 : 24;

  w.u8(0x7F), w.u8('E'), w.u8('L'), w.u8('F'), w.u8(wide ? 2 : 1), w.u8(1), w.u8(1);
  w.pad_to(16);
  w.u16(3), w.u16(wide ? 62 : 3), w.u32(1);  // shared object
  const std::size_t table_field = wide ? 0x28 : 0x20;
  w.pad_to(header_size);
  w.put16(wide ? 0x34 : 0x28, static_cast<std::uint16_t>(header_size));
  w.put16(wide ? 0x3A : 0x2E, static_cast<std::uint16_t>(entry_size));
  w.put16(wide ? 0x3C : 0x30, 3);
  w.put16(wide ? 0x3E : 0x32, 1);

  img.names = w.size();
  img.bytes.insert(img.bytes.end(), names, names + sizeof names);
  w.align4();
  img.record = img.fixed_info = w.size();
  auto record = fixed_info(ms, ls);
  img.bytes.insert(img.bytes.end(), record.begin(), record.end());

  img.section_headers = w.size();
  w.put32(table_field, static_cast<std::uint32_t>(img.section_headers));  // upper half of ELF64's stays 0
  auto section = [&](std::uint32_t name, std::uint32_t type, std::uint64_t flags, std::size_t offset, std::size_t size) {
    w.u32(name), w.u32(type);
    if (wide) {
      w.u64(flags), w.u64(0), w.u64(offset), w.u64(size), w.u32(0), w.u32(0), w.u64(1), w.u64(0);
    } else {
      w.u32(static_cast<std::uint32_t>(flags)), w.u32(0), w.u32(static_cast<std::uint32_t>(offset));
      w.u32(static_cast<std::uint32_t>(size)), w.u32(0), w.u32(0), w.u32(1), w.u32(0);
    }
  };
  section(0, 0, 0, 0, 0);
  section(names_name, 3, 0, img.names, sizeof names);
  img.version_section_header = w.size();
  section(record_name, 1, 2, img.record, record.size());
  img.record_end = w.size();
  return img;
}

std::string write_temp_file(const std::string &name, const std::vector<std::uint8_t> &bytes) {
  static std::string folder = [] {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kvt_platform_XXXXXX";
    char *made = mkdtemp(pattern.data());
    return std::string(made != nullptr ? made : "/tmp");
  }();
  std::string path = folder + "/" + name;
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (f != nullptr) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}
