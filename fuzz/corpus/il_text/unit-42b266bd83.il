il_ps_2_0
switch r0
case 1
break
endswitch
end
