il_ps_2_0
dcl_cb cb2[16]
mov r0, cb2[1]
end
