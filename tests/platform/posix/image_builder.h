// Small executable images written at test time for the version reader:
// PE32 / PE32+ files with or without a version resource, and ELF32 / ELF64
// files with or without the version record section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class pe_kind { pe32, pe32_plus };

enum class pe_resources {
  version,                  // a full version resource
  version_no_translation,   // VS_VERSIONINFO without VarFileInfo\Translation
  other_type_only,          // a resource tree without a version entry
  no_resource_directory,    // the resource data directory is empty
};

struct built_image {
  std::vector<std::uint8_t> bytes;
  // Where fields of interest lie, for damaging them.
  std::size_t nt_offset_field = 0;        // e_lfanew (PE)
  std::size_t section_count_field = 0;    // NumberOfSections (PE)
  std::size_t optional_size_field = 0;    // SizeOfOptionalHeader (PE)
  std::size_t directory_count_field = 0;  // NumberOfRvaAndSizes (PE)
  std::size_t resource_dir_field = 0;     // resource data directory (RVA, size) (PE)
  std::size_t rsrc_section_header = 0;    // section header of .rsrc (PE)
  std::size_t resource_root = 0;          // resource directory root (PE)
  std::size_t type_entry = 0;             // root entry of the version type (PE)
  std::size_t data_entry = 0;             // IMAGE_RESOURCE_DATA_ENTRY (PE)
  std::size_t record = 0;                 // start of VS_VERSIONINFO (PE) or of the record (ELF)
  std::size_t record_end = 0;             // end of what the reader needs; the file ends here
  std::size_t fixed_info = 0;             // the 52-byte record
  std::size_t section_headers = 0;        // ELF section header table
  std::size_t version_section_header = 0; // ELF header of the record's section
  std::size_t names = 0;                  // ELF section name table
};

built_image make_pe(pe_kind kind, pe_resources resources, std::uint32_t ms, std::uint32_t ls);
built_image make_elf(bool wide, bool with_record, std::uint32_t ms, std::uint32_t ls);

// Writes bytes to a new file in the test's temporary folder; returns its path.
std::string write_temp_file(const std::string &name, const std::vector<std::uint8_t> &bytes);
