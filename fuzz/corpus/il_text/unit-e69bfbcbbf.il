il_ps_2_0
dcl_input_generic_interp(linear) v0
dcl_input_generic_interp(linear) v1
dcl_output_generic o0
dcl_literal l0, 0x40000000, 0x3f000000, 0x40400000, 0x40800000
def c0, 1, 2, 3, 4
def c1, 0.5, -1, 2, 0.25
def c2, -3, 5, 0.125, 6
def c3, 7, -0.5, 1.5, 2
def c4, 0.75, 3, -2, 1
add r0, v0, v1
mul r1, r0, c0
mad r2, r1, c1, c2
mad r3, r2, c3, c4
dp4 r4.x, r3, v1
add r6, r3, l0
mul r7, r6, r4.x
mov o0, r7
end
