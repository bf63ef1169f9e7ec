il_ps_2_0
add r0, v0, v1
mov oC0, r0
end
