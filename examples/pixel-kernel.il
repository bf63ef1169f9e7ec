il_ps_2_0
; A straight-line pixel kernel: two interpolated inputs, a literal and a saturated result.
dcl_input_interp(linear) v0
dcl_input_interp(linear) v1
dcl_output_generic o0
dcl_literal l0, 0x3f000000, 0x40000000, 0x3f800000, 0xbf800000
add r0, v0, v1
mad r1, r0, l0, v1.wzyx
mul_sat r2, r1, r0.yxwz
mov o0, r2
end
