il_ps_2_0
dcl_input_generic_interp(linear) v0
dcl_input_generic_interp(linear) v1
dcl_output_generic o0
def c0, 0.5, 0.25, 2, 1
mul r0, v0, v1
dp3 r1.x, r0, v0
dp4 r11.x, r0, r0
exp r2.x, r1.x
sqrt r12.x, r11.x
add r3, r0, c0
mul r4, r3, r2.x
mad r5, r4, r12.x, v0
max r6, r5, v1
frc r7, r6
min r8, r7, r3
flr r9, r6
add r10, r8, r9
mov o0, r10
end
