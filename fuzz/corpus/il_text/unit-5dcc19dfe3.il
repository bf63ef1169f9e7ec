il_ps_2_0
dcl_literal l0, %d, %d, %d, %d
ge r0, v0, v1
iand r1, r0, l0
itof r2, r1
mov oC0, r2
end
