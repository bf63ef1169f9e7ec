il_cs_2_0
dcl_num_thread_per_group 64
dcl_indexed_temp_array x0[4]
mov x0[1], r1
end
