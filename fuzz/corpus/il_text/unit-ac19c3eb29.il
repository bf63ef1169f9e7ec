il_ps_2_0
dcl_resource_id(2)_type(2darray)_fmtx(float)
resinfo_resource(2) r0, r1
end
