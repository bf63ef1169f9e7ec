il_ps_2_0
mov r0, c[3][r1.x+2].yxzw
end
