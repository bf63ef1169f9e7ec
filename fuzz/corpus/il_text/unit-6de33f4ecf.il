il_cs_2_0
add r0, r1, r1
mul r2, r0, r0
end
