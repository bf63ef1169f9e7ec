il_cs_2_0
dcl_num_thread_per_group 64
dcl_literal l1, 0x3f800000, 0, -1, 2.5
mov r0, l1
ret
end
