il_ps_2_0
add r0.x_z, r1, r2
end
