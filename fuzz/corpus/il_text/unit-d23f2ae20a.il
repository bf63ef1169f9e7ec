il_ps_2_0
call 1
mov r2, r3
call 1
endmain
func 1
mov r0, r1
ret
end
