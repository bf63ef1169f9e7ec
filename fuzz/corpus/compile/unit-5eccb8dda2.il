il_ps_2_0
mov oDepth.x, r1.y
mov oC0, r0
end
