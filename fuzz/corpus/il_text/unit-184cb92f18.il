il_ps_2_0
dcl_literal l0, 0x40000000, 0x40000000, 0x40000000, 0x40000000
def c3, 1, 2, 3, 4
mad r0, c3, l0, c3
end
