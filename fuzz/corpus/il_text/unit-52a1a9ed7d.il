il_ps_2_0
switch r0
case 1
mov r1, r3
break
case 2
mov r1, r4
break
case 7
mov r1, r5
break
endswitch
mov oC0, r1
end
