il_cs_2_0
dcl_num_thread_per_group 128
dcl_lds_size_per_thread 4
fence_threads_lds
mov r0, r1
end
