il_ps_2_0
switch r0
case 1
if_logicalnz r1.y
break
endswitch
end
