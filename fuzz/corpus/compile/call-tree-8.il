il_ps_2_0
dcl_input_interp(linear) v0
dcl_input_interp(linear) v1
dcl_input_interp(linear) v2
dcl_input_interp(linear) v3
dcl_output_generic o0
dcl_literal l0, 60.0, 0.5, 0.25, 0.0
mov r0, v1
call 1
mov o0, r0
endmain
func 1
call 2
call 2
ret
func 2
call 3
call 3
ret
func 3
call 4
call 4
ret
func 4
call 5
call 5
ret
func 5
call 6
call 6
ret
func 6
call 7
call 7
ret
func 7
call 8
call 8
ret
func 8
add r0, r0, v0
ret
end
