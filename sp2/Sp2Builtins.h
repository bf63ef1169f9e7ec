// The shader builtins of the sp2 language (constants, counts, shader values, set_*).
#pragma once

#include "sp2/Sp2Interp.h"

namespace tevcl::sp2 {

// The handler of a shader builtin by name (shader, const, kbuf, bool_const,
// loop_const_dx9, loop_const_dx10, stack_size, gpr_count, global_count, temp_count,
// ring_itemsize, scratch_itemsize, vertex_size, set_ps, set_vs, set_gs, set_es, set_fs),
// or null.
Sp2Handler sp2_shader_builtin_handler(const char* name);

} // namespace tevcl::sp2
