il_ps_2_0
faceforward r2, r0, r1, r3
end
