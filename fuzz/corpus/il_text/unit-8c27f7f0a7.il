il_ps_2_0
switch r0
case 1
add r1, r1, r9
case 2
add r1, r1, r8
break
default
mov r1, r7
break
endswitch
mov oC0, r1
end
