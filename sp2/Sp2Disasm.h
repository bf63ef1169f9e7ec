// sp2disasm: an image's first machine-code encoding printed as sp2 source, and the
// sparse word store (VM data) the program walk reads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sp2/Sp2Asm.h"

namespace tevcl::sp2 {

struct Sp2VmChunk {
    uint64_t base = 0;
    uint64_t length = 0; // words
    std::vector<uint32_t> words;
};

// Chunks in address order; a new chunk covers 64 words at a multiple of 64 and is
// merged with neighbours that touch it.
struct Sp2VmData {
    std::map<uint64_t, Sp2VmChunk> chunks;
};

std::unique_ptr<Sp2VmData> sp2_vm_data_create(uint64_t base, uint64_t count, const uint32_t* words);
Sp2VmChunk* sp2_vm_find_chunk(Sp2VmData* store, uint64_t address, int create);
uint32_t sp2_vm_read(const Sp2VmData* store, uint64_t address);
int sp2_vm_is_mapped(const Sp2VmData* store, uint64_t address);
void sp2_vm_write(Sp2VmData* store, uint64_t address, uint32_t value);

void sp2disasm_append_uint_list(const char* title, std::string& buffer, uint32_t count, const uint32_t* list);

// Prints the program held in code from word address start as sp2 source.
std::string sp2dis_disassemble(Sp2Context* ctx, const Sp2VmData* code, uint64_t start, const char* name, int shaderType,
                               const std::string& settingsText);
void sp2dis_print_settings(int shaderType, Sp2Context* ctx);

// Where the failure lines of a disassembly go, and the first of them.
struct Sp2DisasmReport {
    Sp2LogFn failures = nullptr; // null: failure lines go to log with the listing
    std::string firstFailure;    // the first failure line, without its newline
};

// Returns 0 on success, 1 on failure; every line of the listing goes to log.
int sp2disasm_disassemble(const void* image, Sp2LogFn log, Sp2DisasmReport* report = nullptr);

} // namespace tevcl::sp2
