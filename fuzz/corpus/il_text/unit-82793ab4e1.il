il_ps_2_0
mov oDepth.x, r1.y
end
