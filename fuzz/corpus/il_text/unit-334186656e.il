il_ps_2_0
mov oMask.x, r2.z
end
