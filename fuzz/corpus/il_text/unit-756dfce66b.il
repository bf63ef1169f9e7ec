il_ps_2_0
dcl_input_generic_interp(linear) v0
dcl_input_generic_interp(linear) v1
dcl_output_generic o0
def c0, 1, 2, 3, 4
def c1, 0.5, -1, 2, 0.25
def c2, -3, 5, 0.125, 6
def c3, 7, -0.5, 1.5, 2
def c4, 0.75, 3, -2, 1
def c5, 9, 10, 11, 12
mad r0, c0, c1, c2
mad r1, c3, c4, c5
dp4 r2.x, c0, c3
dp3 r3.y, c1, c4
add r4, r0, r1
mad r5, r4, r2.x, r3.y
mad r6, r5, v0, v1
mov o0, r6
end
