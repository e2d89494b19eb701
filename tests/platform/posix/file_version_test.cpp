#include "image_builder.h"
#include "platform/platform.h"
#include "platform/posix/image_reader.h"
#include "support/temp_dir.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kMs = 0x00030000, kLs = 0x000C0001;  // 3.0.12.1

struct version_read {
  plat_version_result result;
  std::uint32_t ms, ls;
};

version_read read_file(const std::string &path) {
  version_read r{PLAT_VERSION_NONE, 0xDEAD, 0xBEEF};
  r.result = plat_file_version(path.c_str(), &r.ms, &r.ls);
  return r;
}

// Reads an image from a heap block of exactly its size, so that the
// sanitizer sees any read past it.
version_read read_memory(const std::vector<std::uint8_t> &bytes, std::size_t length) {
  std::vector<std::uint8_t> copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
  copy.shrink_to_fit();
  image_source src;
  src.memory = copy.data();
  src.size = copy.size();
  version_read r{PLAT_VERSION_NONE, 0xDEAD, 0xBEEF};
  r.result = image_file_version(src, &r.ms, &r.ls);
  return r;
}

version_read read_memory(const std::vector<std::uint8_t> &bytes) { return read_memory(bytes, bytes.size()); }

const char *kind_name(pe_kind k) { return k == pe_kind::pe32 ? "pe32" : "pe32plus"; }

// ---- well-formed images --------------------------------------------------------

struct pe_case {
  pe_resources resources;
  const char *name;
  plat_version_result expected;
};

constexpr pe_case kPeCases[] = {
    {pe_resources::version, "version", PLAT_VERSION_OK},
    {pe_resources::version_no_translation, "no_translation", PLAT_VERSION_UNREADABLE},
    {pe_resources::other_type_only, "other_resource", PLAT_VERSION_NONE},
    {pe_resources::no_resource_directory, "no_resources", PLAT_VERSION_NONE},
};

TEST(PlatformFileVersion, PeFilesWithAndWithoutVersionResource) {
  for (pe_kind kind : {pe_kind::pe32, pe_kind::pe32_plus})
    for (const pe_case &c : kPeCases) {
      SCOPED_TRACE(std::string(kind_name(kind)) + " " + c.name);
      built_image img = make_pe(kind, c.resources, kMs, kLs);
      version_read r = read_file(write_temp_file(std::string(kind_name(kind)) + "_" + c.name + ".exe", img.bytes));
      EXPECT_EQ(r.result, c.expected);
      if (c.expected == PLAT_VERSION_OK) {
        EXPECT_EQ(r.ms, kMs);
        EXPECT_EQ(r.ls, kLs);
      } else {
        EXPECT_EQ(r.ms, 0xDEADu);  // left alone
      }
    }
}

TEST(PlatformFileVersion, LargestVersionNumbersArriveWhole) {
  built_image img = make_pe(pe_kind::pe32, pe_resources::version, 0xFFFFFFFF, 0xFFFFFFFF);
  version_read r = read_memory(img.bytes);
  ASSERT_EQ(r.result, PLAT_VERSION_OK);
  EXPECT_EQ(r.ms, 0xFFFFFFFFu);
  EXPECT_EQ(r.ls, 0xFFFFFFFFu);
}

TEST(PlatformFileVersion, ElfFilesWithAndWithoutRecord) {
  for (bool wide : {false, true})
    for (bool with_record : {true, false}) {
      SCOPED_TRACE(std::string(wide ? "elf64" : "elf32") + (with_record ? " record" : " none"));
      built_image img = make_elf(wide, with_record, kMs, kLs);
      version_read r = read_file(write_temp_file(std::string(wide ? "e64" : "e32") + (with_record ? "r" : "n") + ".so", img.bytes));
      EXPECT_EQ(r.result, with_record ? PLAT_VERSION_OK : PLAT_VERSION_NONE);
      if (with_record) {
        EXPECT_EQ(r.ms, kMs);
        EXPECT_EQ(r.ls, kLs);
      }
    }
}

TEST(PlatformFileVersion, FilesThatAreNoImageCarryNone) {
  EXPECT_EQ(read_file(write_temp_file("empty.dll", {})).result, PLAT_VERSION_NONE);
  EXPECT_EQ(read_file(write_temp_file("text.dll", {'h', 'e', 'l', 'l', 'o', '\n'})).result, PLAT_VERSION_NONE);
  EXPECT_EQ(read_file(write_temp_file("mz.dll", {'M', 'Z'})).result, PLAT_VERSION_NONE);
  std::string some = write_temp_file("x", {});
  EXPECT_EQ(read_file(some.substr(0, some.rfind('/'))).result, PLAT_VERSION_NONE);  // a directory
  EXPECT_EQ(read_file(some + "_missing").result, PLAT_VERSION_NONE);
}

TEST(PlatformFileVersion, PathWithBackslashesIsConverted) {
  const std::string path = lib_path(write_temp_file("slashes.exe", make_pe(pe_kind::pe32, pe_resources::version, kMs, kLs).bytes));
  EXPECT_EQ(read_file(path).result, PLAT_VERSION_OK);
}

// ---- the library's own record ---------------------------------------------------

TEST(PlatformFileVersion, OwnModuleCarriesTheLibraryVersion) {
  char path[PATH_MAX];
  ASSERT_EQ(plat_own_module_path(path, sizeof path), 1);
  version_read own = read_file(path);
  ASSERT_EQ(own.result, PLAT_VERSION_OK) << path;
  EXPECT_EQ(own.ms, 0x00010002u);
  EXPECT_EQ(own.ls, 0x00000003u);

  version_read library = read_file(KVT_SHARED_LIBRARY_FILE);
  ASSERT_EQ(library.result, PLAT_VERSION_OK);
  EXPECT_EQ(library.ms, 0x00010002u);
  EXPECT_EQ(library.ls, 0x00000003u);
}

// ---- damaged images -----------------------------------------------------------------

std::vector<built_image> whole_images() {
  return {make_pe(pe_kind::pe32, pe_resources::version, kMs, kLs),
          make_pe(pe_kind::pe32_plus, pe_resources::version, kMs, kLs), make_elf(false, true, kMs, kLs),
          make_elf(true, true, kMs, kLs)};
}

TEST(PlatformFileVersion, TruncatedImagesNeverYieldAVersion) {
  int image = 0;
  for (const built_image &img : whole_images()) {
    ASSERT_EQ(img.record_end, img.bytes.size());  // everything the reader needs ends the file
    for (std::size_t length = 0; length <= img.bytes.size(); ++length) {
      SCOPED_TRACE("image " + std::to_string(image) + " cut at " + std::to_string(length));
      version_read r = read_memory(img.bytes, length);
      if (length == img.bytes.size()) {
        EXPECT_EQ(r.result, PLAT_VERSION_OK);
        EXPECT_EQ(r.ms, kMs);
      } else {
        EXPECT_NE(r.result, PLAT_VERSION_OK);
      }
    }
    // The same through a file, at a sample of lengths.
    for (std::size_t length = 0; length < img.bytes.size(); length += 37) {
      std::vector<std::uint8_t> cut(img.bytes.begin(), img.bytes.begin() + static_cast<std::ptrdiff_t>(length));
      EXPECT_NE(read_file(write_temp_file("cut.bin", cut)).result, PLAT_VERSION_OK) << length;
    }
    ++image;
  }
}

struct damage {
  const char *name;
  std::size_t built_image::*field;
  std::size_t delta;   // from the field's offset
  int width;           // 2 or 4 bytes
  std::uint32_t value;
  plat_version_result expected;
};

void put(std::vector<std::uint8_t> &bytes, std::size_t at, int width, std::uint32_t value) {
  for (int i = 0; i < width; ++i) bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
}

constexpr auto NONE = PLAT_VERSION_NONE, BROKEN = PLAT_VERSION_UNREADABLE, OK = PLAT_VERSION_OK;

const damage kPeDamage[] = {
    {"header offset far out", &built_image::nt_offset_field, 0, 4, 0xFFFFFFF0, NONE},
    {"header offset near the end", &built_image::nt_offset_field, 0, 4, 0x500, NONE},
    {"many sections", &built_image::section_count_field, 0, 2, 0xFFFF, NONE},
    {"no sections", &built_image::section_count_field, 0, 2, 0, NONE},
    {"no optional header", &built_image::optional_size_field, 0, 2, 0, NONE},
    {"huge optional header", &built_image::optional_size_field, 0, 2, 0xFFFF, NONE},
    {"two data directories", &built_image::directory_count_field, 0, 4, 2, NONE},
    {"resource directory nowhere", &built_image::resource_dir_field, 0, 4, 0xFFFFFFF0, NONE},
    {"resource directory empty", &built_image::resource_dir_field, 4, 4, 0, NONE},
    {"section data out of the file", &built_image::rsrc_section_header, 20, 4, 0xFFFFFF00, NONE},
    {"section data size huge", &built_image::rsrc_section_header, 16, 4, 0xFFFFFFFF, OK},
    {"section memory size huge", &built_image::rsrc_section_header, 8, 4, 0xFFFFFFFF, OK},
    {"section address near the top", &built_image::rsrc_section_header, 12, 4, 0xFFFFFFF0, NONE},
    {"root with many entries", &built_image::resource_root, 14, 2, 0xFFFF, NONE},
    {"root without entries", &built_image::resource_root, 14, 2, 0, NONE},
    {"version type is a leaf", &built_image::type_entry, 4, 4, 0x00000048, BROKEN},
    {"version type points far out", &built_image::type_entry, 4, 4, 0xFFFFFFF0, BROKEN},
    {"version type points to the root", &built_image::type_entry, 4, 4, 0x80000000, NONE},
    {"data out of the image", &built_image::data_entry, 0, 4, 0xFFFFFFF0, BROKEN},
    {"data size huge", &built_image::data_entry, 4, 4, 0xFFFFFFFF, BROKEN},
    {"data size zero", &built_image::data_entry, 4, 4, 0, BROKEN},
    {"data size short", &built_image::data_entry, 4, 4, 10, BROKEN},
    {"block longer than its data", &built_image::record, 0, 2, 0xFFFF, BROKEN},
    {"block length zero", &built_image::record, 0, 2, 0, BROKEN},
    {"key without terminator", &built_image::record, 0, 2, 36, BROKEN},
    {"value longer than the block", &built_image::record, 2, 2, 0xFFFF, BROKEN},
    {"value too short", &built_image::record, 2, 2, 20, BROKEN},
    {"wrong signature", &built_image::fixed_info, 0, 4, 0x12345678, BROKEN},
    {"child length zero", &built_image::record, 92, 2, 0, BROKEN},
    {"child longer than its parent", &built_image::record, 92, 2, 0xFFFF, BROKEN},
};

TEST(PlatformFileVersion, PeWithBogusOffsetsAndSizes) {
  for (pe_kind kind : {pe_kind::pe32, pe_kind::pe32_plus})
    for (const damage &d : kPeDamage) {
      SCOPED_TRACE(std::string(kind_name(kind)) + ": " + d.name);
      built_image img = make_pe(kind, pe_resources::version, kMs, kLs);
      put(img.bytes, img.*d.field + d.delta, d.width, d.value);
      EXPECT_EQ(read_memory(img.bytes).result, d.expected);
    }
}

TEST(PlatformFileVersion, ElfWithBogusOffsetsAndSizes) {
  for (bool wide : {false, true}) {
    const std::size_t entry = wide ? 64 : 40;
    const std::size_t offset_at = wide ? 24 : 16, size_at = wide ? 32 : 20;
    struct elf_damage {
      const char *name;
      std::size_t at;
      int width;
      std::uint32_t value;
      plat_version_result expected;
    };
    built_image base = make_elf(wide, true, kMs, kLs);
    const std::size_t rec = base.version_section_header, names = base.section_headers + entry;
    const elf_damage cases[] = {
        {"table far out", wide ? 0x28u : 0x20u, 4, 0xFFFFFFF0, NONE},
        {"table entries small", wide ? 0x3Au : 0x2Eu, 2, 8, NONE},
        {"many sections", wide ? 0x3Cu : 0x30u, 2, 0xFFFF, NONE},
        {"no sections", wide ? 0x3Cu : 0x30u, 2, 0, NONE},
        {"name table index out", wide ? 0x3Eu : 0x32u, 2, 9, NONE},
        {"name table out of the file", names + offset_at, 4, 0xFFFFFF00, NONE},
        {"name table huge", names + size_at, 4, 0xFFFFFFF0, NONE},
        {"section name out of the table", rec, 4, 0xFFFFFFFF, NONE},
        {"record out of the file", rec + offset_at, 4, 0xFFFFFFF0, BROKEN},
        {"record short", rec + size_at, 4, 10, BROKEN},
        {"record without file data", rec + 4, 4, 8, BROKEN},
        {"wrong signature", base.fixed_info, 4, 0, BROKEN},
        {"big-endian", 5, 1, 2, NONE},
        {"unknown class", 4, 1, 7, NONE},
    };
    for (const elf_damage &d : cases) {
      SCOPED_TRACE(std::string(wide ? "elf64: " : "elf32: ") + d.name);
      built_image img = base;
      put(img.bytes, d.at, d.width, d.value);
      EXPECT_EQ(read_memory(img.bytes).result, d.expected);
    }
  }
}

// Every byte of every image replaced in turn: the reader may report any
// result, but must stay inside the image (the sanitizer build checks that).
TEST(PlatformFileVersion, EveryByteDamagedInTurn) {
  for (const built_image &img : whole_images())
    for (std::size_t at = 0; at < img.bytes.size(); ++at)
      for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x80},
                                 static_cast<std::uint8_t>(img.bytes[at] ^ 1)}) {
        std::vector<std::uint8_t> bytes = img.bytes;
        bytes[at] = value;
        version_read r = read_memory(bytes);
        ASSERT_TRUE(r.result == NONE || r.result == BROKEN || r.result == OK) << at;
      }
}

}  // namespace
