il_ps_2_0
dcl_cb cb15[4]
dcl_cb cb16[4]
add r0, cb15[2], cb16[3]
mov oC0, r0
end
