il_ps_2_0
add r0, r1_bx2, r2
end
