il_cs_2_0
; a compute kernel without memory writes: the program the compile leaves is empty
dcl_num_thread_per_group 64
dcl_literal l1, 0x3f800000, 0, -1, 2.5
mov r0, l1
add r1, r0, r0
end
