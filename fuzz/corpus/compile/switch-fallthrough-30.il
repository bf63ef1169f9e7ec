il_ps_2_0
dcl_input_interp(linear) v0
dcl_input_interp(linear) v1
dcl_input_interp(linear) v2
dcl_input_interp(linear) v3
dcl_output_generic o0
mov r0, v1
ftoi r1, v0
switch r1.x
case 0
add r0, r0, v2
case 1
add r0, r0, v2
case 2
add r0, r0, v2
case 3
add r0, r0, v2
case 4
add r0, r0, v2
case 5
add r0, r0, v2
case 6
add r0, r0, v2
case 7
add r0, r0, v2
case 8
add r0, r0, v2
case 9
add r0, r0, v2
case 10
add r0, r0, v2
case 11
add r0, r0, v2
case 12
add r0, r0, v2
case 13
add r0, r0, v2
case 14
add r0, r0, v2
case 15
add r0, r0, v2
case 16
add r0, r0, v2
case 17
add r0, r0, v2
case 18
add r0, r0, v2
case 19
add r0, r0, v2
case 20
add r0, r0, v2
case 21
add r0, r0, v2
case 22
add r0, r0, v2
case 23
add r0, r0, v2
case 24
add r0, r0, v2
case 25
add r0, r0, v2
case 26
add r0, r0, v2
case 27
add r0, r0, v2
case 28
add r0, r0, v2
case 29
add r0, r0, v2
default
mov r0, v3
break
endswitch
mov o0, r0
end
