// Test support for the IL binary reader: IL text translated into its token
// stream, and a line-per-instruction text form of what the reader hands to the
// translation, the golden form of reader and translation tests.
//
// Line form: the opcode's name (the IL opcode table's name without IL_OP_, DCL_
// kept for declarations; the reader's own opcodes 241-249 by number or shape),
// " ctl=0x.." when the control field is not zero, " mod=0x..,.." for modifier
// tokens, then the operands: the destination, "<-", the sources, each as register
// name and number ("r1", "c0", "vdcl2" for declared inputs), "{0x....}" for its
// modifier token and "[0x..,..]" for its other tokens; then " x=0x..,.." for the
// extra tokens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sc {
class ILReader;
}

namespace sc::test {

// The token stream of IL text; an empty vector when the text does not translate.
std::vector<uint32_t> TranslateIL(const std::string& text);

// The instruction the reader holds, in line form.
std::string DumpInstruction(ILReader& reader);

// Reads to the end, one line per instruction, each ended by '\n'.
std::string DumpReader(ILReader& reader);

} // namespace sc::test
