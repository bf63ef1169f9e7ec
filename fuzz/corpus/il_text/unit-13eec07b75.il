il_ps_2_0
mov oDepth.x, r1.y
mov oMask.x, r2.z
mov oC0, r0
end
