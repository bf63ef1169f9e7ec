il_ps_2_0
add oC0, r0, r1
mov oC1, r1
mov oDepth.x, r2.x
end
