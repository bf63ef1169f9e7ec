il_ps_2_0
whileloop
add r1, r1, r9
lt r5, r7, r1
break_logicalnz r5
continue_logicalz r0
endloop
mov oC0, r1
end
